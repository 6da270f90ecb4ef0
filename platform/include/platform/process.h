#pragma once
// Child processes: the one launcher of the project. A child is started from an argument vector
// (never through a shell) with its own working folder and an explicit environment, and dies with
// its owner: the Process object kills it when destroyed ("kill-on-close"), and the kernel kills
// it when the owning process dies (the death signal is armed by one process-wide spawning thread
// that lives as long as the process, so a child never dies just because the thread that asked
// for it ended). Waits with a time-out go through a pidfd.
//
// A detached child is the exception: it is started to outlive its parent (a program handed to the
// operator), so it gets no death signal and is never the parent's child to reap: an intermediate
// child starts it and exits at once, and the system's reaper adopts it.
//
// Elevated runs go through pkexec, or start the program directly when the caller already has
// administrator rights (effective uid 0, or the capability to override file permissions). pkexec reports a dismissed prompt and a refused
// authorisation by its own exit codes; wait() turns those into their own outcomes.
//
// Windows command lines: where a caller builds one command-line string, quoteArgument() writes
// it by the Windows rules and splitCommandLine() reads it back by the same rules.
#include "platform/environment.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::process {

enum class Stream {
    Inherit,
    Null,
    Pipe,
    // Standard error only: it goes where standard output goes, in the order it was written.
    SameAsOutput,
};

struct LaunchOptions {
    // Run as given: an absolute (or caller-relative) path, never searched on PATH.
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> workingDirectory;
    // Nothing: a snapshot of the caller's environment at the time of the launch.
    std::optional<env::Block> environment;
    Stream input = Stream::Null;
    Stream output = Stream::Inherit;
    Stream error = Stream::Inherit;
    // The child keeps running when its owner dies (no death signal); it is still the owner's to
    // wait for while the owner lives. For tools that must not be cut off mid-operation.
    bool outlivesOwner = false;
    // The parent's ends of piped streams do not block: a read with nothing waiting returns -1
    // with errno EAGAIN. For owners that read from an event loop.
    bool nonBlockingPipes = false;
    // A piped input's capacity in bytes (0: the system's default, 64 KiB on Linux). Owners that
    // stream bulk data (raw video frames) ask for more so that a frame passes in few writes; the
    // kernel rounds up and caps it at /proc/sys/fs/pipe-max-size, and a refusal keeps the default.
    std::size_t inputPipeSize = 0;
};

struct WaitResult {
    enum class Outcome {
        Exited,
        Signaled,
        TimedOut,
        Failed,
        // Only for elevated runs through pkexec.
        ElevationDismissed,
        ElevationRefused,
    };
    Outcome outcome = Outcome::Failed;
    // Exited: the exit status; Signaled: the signal; Failed: the errno.
    int code = 0;
};

class Process {
public:
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int pid() const { return pid_; }
    // Waits until the child ends or the time-out passes. Once it ended, every later call returns
    // the same result.
    WaitResult wait(std::chrono::milliseconds timeout);
    // Kills the child at once (SIGKILL); it still has to be waited for.
    bool kill();
    // Asks the child to end (SIGTERM); it may take its time or refuse.
    bool terminate();
    // Leaves the child running: closing the object no longer kills it.
    void detach() { detached_ = true; }

    // The parent's ends of piped streams (-1 when not piped). Reads block; a read of 0 is the
    // end of the stream.
    long read(void* buffer, std::size_t size);
    long readError(void* buffer, std::size_t size);
    long write(const void* data, std::size_t size);
    // Waits up to `timeout` for room in the piped input, then writes what fits: the bytes
    // written, 0 when no room came in time, -1 on an error (errno set; EPIPE once the child
    // closed its end). For a writer thread that must notice a stop while the child reads slowly.
    long writeWithin(const void* data, std::size_t size, std::chrono::milliseconds timeout);
    void closeInput();
    int outputHandle() const { return output_; }
    int errorHandle() const { return error_; }
    int inputHandle() const { return input_; }
    // Readable once the child has ended (a pidfd), for waiting from an event loop.
    int exitHandle() const { return pidfd_; }

    struct Handles {
        int pid = -1;
        int pidfd = -1;
        int input = -1;
        int output = -1;
        int error = -1;
    };
    explicit Process(const Handles& handles, bool throughElevationHelper);

private:
    int pid_ = -1;
    int pidfd_ = -1;
    int input_ = -1;
    int output_ = -1;
    int error_ = -1;
    bool throughElevationHelper_ = false;
    bool detached_ = false;
    std::optional<WaitResult> ended_;
};

// Starts the child. Throws std::system_error with the errno of the failing step (an exec
// failure of the child is reported here, not as an exit code).
std::unique_ptr<Process> spawn(const LaunchOptions& options);

// Takes over a child that this process started by other means (its pid), so that it can be
// waited for with a time-out and killed like a spawned one. Nothing when no child of that pid is
// left to wait for.
std::unique_ptr<Process> adopt(int pid);

// Starts the child detached (see above) in a session of its own, and returns its process id. The
// streams follow the options, except that a piped stream is taken as Null. Throws like spawn().
int spawnDetached(const LaunchOptions& options);

// Whether the caller already runs with administrator rights.
bool isElevated();

struct ElevationOptions {
    // The program that asks the operator for consent and runs the child with rights.
    std::filesystem::path helper = "/usr/bin/pkexec";
    // Through the helper even when the caller already has rights.
    bool alwaysThroughHelper = false;
};

// The program run with administrator rights. Through pkexec the working folder and the
// environment are the helper's choice (it keeps neither).
std::unique_ptr<Process> spawnElevated(const LaunchOptions& options, const ElevationOptions& elevation = {});

// Windows command-line quoting: always a quoted argument; backslash runs doubled before a quote
// and at the end, the quote escaped.
// (Instantiated for char and char16_t.)
template <typename Char>
std::basic_string<Char> quoteArgument(std::basic_string_view<Char> argument);
// The inverse: a command line split by the same rules (the rules of the C run-time's argv).
template <typename Char>
std::vector<std::basic_string<Char>> splitCommandLine(std::basic_string_view<Char> commandLine);

} // namespace platform::process
