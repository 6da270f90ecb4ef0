#pragma once
// Named pipes: a duplex byte stream between two local processes, with the server able to tell
// which process is on the other end. Names keep the Windows form ("\\.\pipe\X", see
// runtime_folder.h). Failures are Win32 error numbers, so messages read as on every platform.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace platform::pipe {

// Win32 error numbers the callers compare against.
enum Win32Error : int {
    FileNotFound = 2,
    AccessDenied = 5,
    InvalidData = 13,
    BrokenPipe = 109,
    InvalidName = 123,
    PipeBusy = 231,
    OperationAborted = 995,
    GenFailure = 31,
};

struct PeerIdentity {
    std::uint32_t processId = 0;
    std::uint32_t userId = 0;
};

// One connected end. Reads and writes block; cancel() from another thread wakes them.
class PipeConnection {
public:
    PipeConnection() = default;
    ~PipeConnection();
    PipeConnection(PipeConnection&& other) noexcept;
    PipeConnection& operator=(PipeConnection&& other) noexcept;
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    bool isOpen() const { return handle_ >= 0; }
    // Readable when data or the end of data waits, for waiting from an event loop.
    int handle() const { return handle_; }
    // Bytes read (at most `size`), 0 at end of data, -1 on failure.
    long read(void* data, std::size_t size);
    // Bytes written, 0 when the other end is gone, -1 on failure. Never raises a signal.
    long write(const void* data, std::size_t size);
    // Bytes that a read would return at once.
    std::size_t bytesWaiting() const;
    // Looks without reading: the bytes waiting, and whether the other end has closed or shut
    // its side (what is waiting can still be read then). 0, or the Win32 error of the failure.
    int peek(std::size_t& waiting, bool& peerClosed) const;
    // The process on the other end as the kernel saw it connect.
    std::optional<PeerIdentity> peer() const;
    // Ends both directions: blocked and later reads return 0, writes fail.
    void cancel();
    void close();

private:
    friend class PipeServer;
    friend int connect(std::string_view name, PipeConnection& connection);
    friend int createPair(PipeConnection& first, PipeConnection& second);
    explicit PipeConnection(int handle) : handle_(handle) {}
    int handle_ = -1;
};

struct PipeServerOptions {
    std::size_t inputBufferBytes = 65536;
    std::size_t outputBufferBytes = 65536;
};

// The one instance of a named pipe. Creating a name that exists fails, so a pipe is never taken
// over from whoever made it first; clients of another user (root aside) are turned away.
class PipeServer {
public:
    PipeServer() = default;
    ~PipeServer();
    PipeServer(PipeServer&& other) noexcept;
    PipeServer& operator=(PipeServer&& other) noexcept;
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // 0, or AccessDenied when the name is in use, InvalidName, or another Win32 error.
    static int create(std::string_view name, const PipeServerOptions& options, PipeServer& server);

    bool isOpen() const { return listener_ >= 0; }
    // Waits for the next client; 0 with the connection, OperationAborted after cancel().
    int waitForClient(PipeConnection& connection);
    // Readable while a client waits to be taken, for waiting from an event loop.
    int listenHandle() const { return listener_; }
    // Takes a waiting client without blocking: 0 with the connection, FileNotFound when none
    // (or only clients that were turned away) waited.
    int acceptWaiting(PipeConnection& connection);
    // Wakes waitForClient for good; safe from any thread.
    void cancel();
    // Closes the pipe and removes its name.
    void close();

private:
    // Accepts one client the listener reports: 0, FileNotFound when it was gone or turned away.
    int takeClient(PipeConnection& connection);
    int listener_ = -1;
    int cancelEvent_ = -1;
    PipeServerOptions options_;
    std::filesystem::path path_;
};

// Opens the server end of `name`: 0, or FileNotFound, PipeBusy (nobody waiting), InvalidName.
int connect(std::string_view name, PipeConnection& connection);

// Two connected ends without a name, as an anonymous pipe in both directions: 0 or a Win32
// error.
int createPair(PipeConnection& first, PipeConnection& second);

} // namespace platform::pipe
