#pragma once
// Where the bridge's lines go: each write is one whole line, on the event loop's thread.
#include <string_view>

namespace bridge {

class OutputSink {
public:
    virtual ~OutputSink() = default;
    // Throws std::system_error when the reader is gone.
    virtual void write(std::string_view line) = 0;
};

OutputSink& standardOutput();
OutputSink& standardError();

} // namespace bridge
