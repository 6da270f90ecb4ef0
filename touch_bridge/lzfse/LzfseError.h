#pragma once
// A stream that is not valid LZFSE: truncated, corrupt, or larger than the caller allows.
#include <stdexcept>

namespace lzfse {

class LzfseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace lzfse
