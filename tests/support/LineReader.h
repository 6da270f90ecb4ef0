#pragma once
// Reads a child's output line by line, each line with a time limit, so a test that waits for a
// peer's "listening" or "accepted" says which line did not come instead of hanging.
#include <chrono>
#include <optional>
#include <string>

namespace tavrin::test {

class LineReader {
public:
    // fd: the parent's end of the child's output; it stays the caller's.
    explicit LineReader(int fd) : fd_(fd) {}

    // The next line without its newline; nothing when the limit passed or the output ended first.
    std::optional<std::string> next(std::chrono::milliseconds limit);

private:
    int fd_;
    std::string pending_;
};

} // namespace tavrin::test
