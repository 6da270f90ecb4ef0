#pragma once
// The process's own standard streams as raw bytes: a console program that speaks a protocol on
// them must read without buffering and write whole records, and must see a reader that went
// away as a write error rather than die of SIGPIPE.
#include <cstddef>
#include <string_view>

namespace platform::stdio {

// One blocking read of at most `size` bytes from standard input, retried on EINTR. Returns the
// byte count (0 at the end of input) or -errno.
long readInput(void* buffer, std::size_t size);

// Writes every byte to standard output / standard error; throws std::system_error on failure.
void writeOutput(std::string_view bytes);
void writeError(std::string_view bytes);

// A closed reader then fails the write with EPIPE instead of ending the process.
void ignoreBrokenPipe();

// Names the calling thread for debuggers and process listings (cut to the system's limit).
void nameCurrentThread(std::string_view name);

} // namespace platform::stdio
