#pragma once
// Where the bridge's input bytes come from: one blocking read at a time, on the reader thread.
#include <cstddef>
#include <memory>

namespace bridge {

class InputSource {
public:
    virtual ~InputSource() = default;
    // At most `size` bytes; 0 at the end of input; -errno on failure.
    virtual long read(void* buffer, std::size_t size) = 0;
};

// The process's standard input, unbuffered.
std::shared_ptr<InputSource> standardInput();

} // namespace bridge
