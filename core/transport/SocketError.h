#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace transport {

// A failed socket operation: "{operation} failed (Winsock {code})".
class SocketError : public std::runtime_error {
public:
    SocketError(std::string operation, std::int32_t code);

    const std::string& operation() const { return operation_; }
    std::int32_t code() const { return code_; }

private:
    std::string operation_;
    std::int32_t code_;
};

} // namespace transport
