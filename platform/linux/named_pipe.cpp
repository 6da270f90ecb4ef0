// Named pipes as Unix-domain stream sockets in the private runtime folder; the peer's process
// and user come from SO_PEERCRED, recorded by the kernel at connect time.
#include "platform/named_pipe.h"

#include "platform/runtime_folder.h"
#include "platform/win32_error.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform::pipe {
namespace {

int lastError()
{
    return win32ErrorFromErrno(errno);
}

// 0 with the socket address of `name`, or a Win32 error.
int addressOf(std::string_view name, sockaddr_un& address, std::filesystem::path& path)
{
    std::error_code error;
    path = runtime::objectPath(name, error);
    if (error)
        return error == std::errc::invalid_argument ? InvalidName : win32ErrorFromErrno(error.value());
    const std::string& text = path.native();
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (text.size() >= sizeof address.sun_path)
        return 206; // ERROR_FILENAME_EXCED_RANGE
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return 0;
}

void setBufferSize(int handle, int forcedOption, int option, std::size_t bytes)
{
    const int value = static_cast<int>(bytes);
    // The forced form passes the system-wide cap when we may; the plain one is the fallback.
    if (::setsockopt(handle, SOL_SOCKET, forcedOption, &value, sizeof value) != 0)
        ::setsockopt(handle, SOL_SOCKET, option, &value, sizeof value);
}

bool mayConnect(const PeerIdentity& peer)
{
    return peer.userId == ::geteuid() || peer.userId == 0;
}

std::optional<PeerIdentity> peerOf(int handle)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(handle, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return std::nullopt;
    return PeerIdentity{static_cast<std::uint32_t>(credentials.pid), static_cast<std::uint32_t>(credentials.uid)};
}

} // namespace

PipeConnection::~PipeConnection()
{
    close();
}

PipeConnection::PipeConnection(PipeConnection&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept
{
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

long PipeConnection::read(void* data, std::size_t size)
{
    if (handle_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::recv(handle_, data, size, 0);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

long PipeConnection::write(const void* data, std::size_t size)
{
    if (handle_ < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::send(handle_, data, size, MSG_NOSIGNAL);
        if (n >= 0)
            return static_cast<long>(n);
        if (errno == EPIPE || errno == ECONNRESET)
            return 0;
        if (errno != EINTR)
            return -1;
    }
}

std::size_t PipeConnection::bytesWaiting() const
{
    int waiting = 0;
    if (handle_ < 0 || ::ioctl(handle_, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<std::size_t>(waiting);
}

int PipeConnection::peek(std::size_t& waiting, bool& peerClosed) const
{
    waiting = 0;
    peerClosed = false;
    if (handle_ < 0)
        return 6; // ERROR_INVALID_HANDLE
    // FIONREAD alone reads 0 both for "nothing yet" and for "the other end is gone".
    pollfd state{handle_, POLLIN | POLLRDHUP, 0};
    int ready = 0;
    while ((ready = ::poll(&state, 1, 0)) < 0) {
        if (errno != EINTR)
            return lastError();
    }
    if (ready > 0 && (state.revents & (POLLERR | POLLNVAL)) != 0)
        return (state.revents & POLLNVAL) != 0 ? 6 : BrokenPipe;
    int bytes = 0;
    if (::ioctl(handle_, FIONREAD, &bytes) != 0)
        return lastError();
    waiting = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    peerClosed = ready > 0 && (state.revents & (POLLRDHUP | POLLHUP)) != 0;
    return 0;
}

std::optional<PeerIdentity> PipeConnection::peer() const
{
    return handle_ < 0 ? std::nullopt : peerOf(handle_);
}

void PipeConnection::cancel()
{
    if (handle_ >= 0)
        ::shutdown(handle_, SHUT_RDWR);
}

void PipeConnection::close()
{
    if (handle_ >= 0)
        ::close(std::exchange(handle_, -1));
}

PipeServer::~PipeServer()
{
    close();
}

PipeServer::PipeServer(PipeServer&& other) noexcept
    : listener_(std::exchange(other.listener_, -1)),
      cancelEvent_(std::exchange(other.cancelEvent_, -1)),
      options_(other.options_),
      path_(std::move(other.path_))
{
    other.path_.clear();
}

PipeServer& PipeServer::operator=(PipeServer&& other) noexcept
{
    if (this != &other) {
        close();
        listener_ = std::exchange(other.listener_, -1);
        cancelEvent_ = std::exchange(other.cancelEvent_, -1);
        options_ = other.options_;
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

int PipeServer::create(std::string_view name, const PipeServerOptions& options, PipeServer& server)
{
    server.close();
    sockaddr_un address{};
    std::filesystem::path path;
    if (const int error = addressOf(name, address, path); error != 0)
        return error;

    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return lastError();
    // An existing path is never removed: binding fails, as a taken pipe name does.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = lastError();
        ::close(listener);
        return error;
    }
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(listener, 4) != 0) {
        const int error = lastError();
        ::close(listener);
        ::unlink(path.c_str());
        return error;
    }
    const int cancelEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (cancelEvent < 0) {
        const int error = lastError();
        ::close(listener);
        ::unlink(path.c_str());
        return error;
    }
    server.listener_ = listener;
    server.cancelEvent_ = cancelEvent;
    server.options_ = options;
    server.path_ = std::move(path);
    return 0;
}

int PipeServer::waitForClient(PipeConnection& connection)
{
    connection.close();
    if (listener_ < 0)
        return OperationAborted;
    for (;;) {
        pollfd waits[2] = {{listener_, POLLIN, 0}, {cancelEvent_, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (waits[1].revents != 0)
            return OperationAborted;
        if ((waits[0].revents & POLLIN) == 0)
            return GenFailure;
        if (const int taken = takeClient(connection); taken != FileNotFound)
            return taken;
    }
}

int PipeServer::takeClient(PipeConnection& connection)
{
    const int handle = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (handle < 0)
        return errno == EINTR || errno == ECONNABORTED || errno == EAGAIN ? FileNotFound : lastError();
    const auto peer = peerOf(handle);
    if (!peer || !mayConnect(*peer)) {
        ::close(handle);
        return FileNotFound;
    }
    setBufferSize(handle, SO_RCVBUFFORCE, SO_RCVBUF, options_.inputBufferBytes);
    setBufferSize(handle, SO_SNDBUFFORCE, SO_SNDBUF, options_.outputBufferBytes);
    connection = PipeConnection(handle);
    return 0;
}

int PipeServer::acceptWaiting(PipeConnection& connection)
{
    connection.close();
    if (listener_ < 0)
        return OperationAborted;
    for (;;) {
        pollfd wait{listener_, POLLIN, 0};
        const int ready = ::poll(&wait, 1, 0);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return lastError();
        if (ready == 0 || (wait.revents & POLLIN) == 0)
            return FileNotFound;
        if (const int taken = takeClient(connection); taken != FileNotFound)
            return taken;
    }
}

void PipeServer::cancel()
{
    if (cancelEvent_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(cancelEvent_, &one, sizeof one);
    }
}

void PipeServer::close()
{
    if (listener_ >= 0)
        ::close(std::exchange(listener_, -1));
    if (cancelEvent_ >= 0)
        ::close(std::exchange(cancelEvent_, -1));
    if (!path_.empty()) {
        ::unlink(path_.c_str());
        path_.clear();
    }
}

int connect(std::string_view name, PipeConnection& connection)
{
    connection.close();
    sockaddr_un address{};
    std::filesystem::path path;
    if (const int error = addressOf(name, address, path); error != 0)
        return error;
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return lastError();
    while (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == EINTR)
            continue;
        const int error = lastError();
        ::close(handle);
        return error;
    }
    connection = PipeConnection(handle);
    return 0;
}

int createPair(PipeConnection& first, PipeConnection& second)
{
    first.close();
    second.close();
    int handles[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, handles) != 0)
        return lastError();
    first = PipeConnection(handles[0]);
    second = PipeConnection(handles[1]);
    return 0;
}

} // namespace platform::pipe
