#include "platform/process.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform::process {
namespace {

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

// pkexec's own exit codes.
constexpr int PkexecDismissed = 126;
constexpr int PkexecRefused = 127;

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

void closeHandle(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe makePipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    return {ends[0], ends[1]};
}

// Everything the child needs, prepared before the fork: after it only async-signal-safe calls.
struct ChildPlan {
    std::vector<std::string> argvText;
    std::vector<std::string> envText;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::string directory;
    int streams[3] = {-1, -1, -1}; // the child's ends, -1: inherit
    pid_t owner = 0;
    int reportFd = -1;
    bool detached = false;
    bool deathSignal = true;
};

// What a child writes on the report pipe before its exec: the detached child's process id, or
// the errno of a failed step. The pipe closes on a successful exec.
struct Report {
    enum Kind : int { Started = 1, Failed = 2 };
    int kind = 0;
    int value = 0;
};

void sendReport(const ChildPlan& plan, Report::Kind kind, int value)
{
    const Report message{kind, value};
    [[maybe_unused]] const long written = ::syscall(SYS_write, plan.reportFd, &message, sizeof message);
}

// fork() without the C library's fork handlers, for the same reason as directCall below.
long forkDirect()
{
    return ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
}

// Between fork and exec the child makes its system calls directly: a preloaded library that
// wraps chdir or write may wait there for a lock that another thread of the parent held at the
// fork, and in the child nobody would ever release it.
long directCall(long result)
{
    return result < 0 ? -errno : result;
}

[[noreturn]] void runChild(const ChildPlan& plan)
{
    if (plan.detached) {
        // The intermediate child: a session of its own, so the parent's terminal and process
        // group signals miss the program, then the program's fork, and out at once.
        ::syscall(SYS_setsid);
        const long program = forkDirect();
        if (program != 0) {
            if (program > 0)
                sendReport(plan, Report::Started, static_cast<int>(program));
            else
                sendReport(plan, Report::Failed, static_cast<int>(errno));
            ::syscall(SYS_exit_group, program > 0 ? 0 : 127);
        }
    } else if (plan.deathSignal) {
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        if (::syscall(SYS_getppid) != plan.owner)
            ::syscall(SYS_exit_group, 127);
    }
    long result = 0;
    for (int target = 0; target < 3 && result >= 0; ++target)
        if (plan.streams[target] >= 0)
            result = directCall(::syscall(SYS_dup2, plan.streams[target], target));
    if (result >= 0 && !plan.directory.empty())
        result = directCall(::syscall(SYS_chdir, plan.directory.c_str()));
    if (result >= 0)
        result = directCall(::syscall(SYS_execve, plan.argv[0], plan.argv.data(), plan.envp.data()));
    sendReport(plan, Report::Failed, static_cast<int>(-result));
    ::syscall(SYS_exit_group, 127);
    __builtin_unreachable();
}

// One thread for the whole process forks every child, so the death signal (which follows the
// forking thread) fires only when the process ends.
class Spawner {
public:
    static Spawner& instance()
    {
        static Spawner* spawner = new Spawner; // never destroyed: children must outlive statics
        return *spawner;
    }

    pid_t fork(const ChildPlan& plan, int& error)
    {
        std::unique_lock lock(mutex_);
        Request request{&plan};
        requests_.push_back(&request);
        wake_.notify_all();
        done_.wait(lock, [&] { return request.finished; });
        error = request.error;
        return request.pid;
    }

private:
    struct Request {
        const ChildPlan* plan;
        pid_t pid = -1;
        int error = 0;
        bool finished = false;
    };

    Spawner()
    {
        std::thread([this] { loop(); }).detach();
    }

    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !requests_.empty(); });
            Request* request = requests_.front();
            requests_.pop_front();
            const pid_t pid = ::fork();
            if (pid == 0)
                runChild(*request->plan);
            request->pid = pid;
            request->error = pid < 0 ? errno : 0;
            request->finished = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Request*> requests_;
};

int childEnd(Stream stream, bool input, Pipe& pipe, int& parentEnd, int& nullFd)
{
    switch (stream) {
    case Stream::Inherit:
        return -1;
    case Stream::Null:
        if (nullFd < 0)
            nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (nullFd < 0)
            throw std::system_error(errno, std::generic_category(), "open /dev/null");
        return nullFd;
    case Stream::Pipe:
        pipe = makePipe();
        parentEnd = input ? pipe.write : pipe.read;
        return input ? pipe.read : pipe.write;
    case Stream::SameAsOutput:
        break; // set by the caller from the output's end
    }
    return -1;
}

// Reads the child's reports until the pipe closes (its exec, or its end).
std::vector<Report> collectReports(int fd)
{
    std::vector<Report> reports;
    for (;;) {
        Report message;
        ssize_t got;
        do {
            got = ::read(fd, &message, sizeof message);
        } while (got < 0 && errno == EINTR);
        if (got != sizeof message)
            return reports;
        reports.push_back(message);
    }
}

enum class Lifetime { Owned, Detached };

// The started child's handles (a detached child: its process id only).
Process::Handles launch(const LaunchOptions& options, Lifetime lifetime)
{
    ChildPlan plan;
    plan.argvText.push_back(options.program.string());
    plan.argvText.insert(plan.argvText.end(), options.arguments.begin(), options.arguments.end());
    for (const auto& [name, value] : options.environment ? *options.environment : env::snapshot())
        plan.envText.push_back(name + "=" + value);
    for (auto& text : plan.argvText)
        plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);
    for (auto& text : plan.envText)
        plan.envp.push_back(text.data());
    plan.envp.push_back(nullptr);
    if (options.workingDirectory)
        plan.directory = options.workingDirectory->string();
    plan.owner = ::getpid();
    plan.detached = lifetime == Lifetime::Detached;
    plan.deathSignal = !options.outlivesOwner;

    Pipe streams[3];
    Process::Handles handles;
    int nullFd = -1;
    int* parentEnds[3] = {&handles.input, &handles.output, &handles.error};
    Stream kinds[3] = {options.input, options.output, options.error};
    if (plan.detached)
        for (Stream& kind : kinds)
            if (kind == Stream::Pipe)
                kind = Stream::Null; // nobody would read or write the parent's end
    auto cleanup = [&] {
        for (auto& pipe : streams) {
            closeHandle(pipe.read);
            closeHandle(pipe.write);
        }
        closeHandle(nullFd);
    };
    Pipe report;
    try {
        for (int i = 0; i < 3; ++i)
            plan.streams[i] = childEnd(kinds[i], i == 0, streams[i], *parentEnds[i], nullFd);
        if (kinds[2] == Stream::SameAsOutput)
            plan.streams[2] = plan.streams[1] >= 0 ? plan.streams[1] : STDOUT_FILENO;
        report = makePipe();
    } catch (...) {
        cleanup();
        throw;
    }
    plan.reportFd = report.write;

    int error = 0;
    const pid_t pid = Spawner::instance().fork(plan, error);
    closeHandle(report.write);
    // The child's ends belong to the child now; the parent keeps only its own.
    for (int i = 0; i < 3; ++i) {
        if (*parentEnds[i] == streams[i].read)
            streams[i].read = -1;
        if (*parentEnds[i] == streams[i].write)
            streams[i].write = -1;
    }
    cleanup();
    auto fail = [&](int code, const std::string& step) {
        for (int* end : parentEnds)
            closeHandle(*end);
        throw std::system_error(code, std::generic_category(), step);
    };
    if (pid < 0) {
        closeHandle(report.read);
        fail(error, "fork");
    }
    const std::vector<Report> reports = collectReports(report.read);
    closeHandle(report.read);
    handles.pid = pid;
    if (plan.detached) {
        // The intermediate child exits right after its fork: reaping it leaves no zombie.
        ::waitpid(pid, nullptr, 0);
        handles.pid = -1;
        for (const Report& message : reports) {
            if (message.kind == Report::Failed)
                fail(message.value, "exec " + options.program.string());
            if (message.kind == Report::Started)
                handles.pid = message.value;
        }
        if (handles.pid <= 0)
            fail(ECHILD, "fork " + options.program.string());
        return handles;
    }
    if (!reports.empty()) {
        ::waitpid(pid, nullptr, 0);
        fail(reports.front().value, "exec " + options.program.string());
    }
    if (options.inputPipeSize > 0 && handles.input >= 0) {
        const auto wanted = static_cast<int>(std::min<std::size_t>(options.inputPipeSize, INT32_MAX));
        ::fcntl(handles.input, F_SETPIPE_SZ, wanted); // refused: the default capacity stays
    }
    if (options.nonBlockingPipes)
        for (const int end : {handles.input, handles.output, handles.error})
            if (end >= 0)
                ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    handles.pidfd = openPidfd(pid);
    if (handles.pidfd < 0) {
        const int pidfdError = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        fail(pidfdError, "pidfd_open");
    }
    return handles;
}

std::unique_ptr<Process> launchOwned(const LaunchOptions& options, bool throughHelper)
{
    return std::make_unique<Process>(launch(options, Lifetime::Owned), throughHelper);
}

long retrying(const std::function<long()>& call)
{
    long result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

} // namespace

Process::Process(const Handles& handles, bool throughElevationHelper)
    : pid_(handles.pid),
      pidfd_(handles.pidfd),
      input_(handles.input),
      output_(handles.output),
      error_(handles.error),
      throughElevationHelper_(throughElevationHelper)
{
}

Process::~Process()
{
    if (!ended_ && !detached_) {
        kill();
        wait(std::chrono::milliseconds(-1));
    }
    closeHandle(input_);
    closeHandle(output_);
    closeHandle(error_);
    closeHandle(pidfd_);
}

WaitResult Process::wait(std::chrono::milliseconds timeout)
{
    if (ended_)
        return *ended_;
    pollfd fd{pidfd_, POLLIN, 0};
    const int timeoutMs = timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), INT32_MAX));
    int ready;
    do {
        ready = ::poll(&fd, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return {WaitResult::Outcome::Failed, errno};
    if (ready == 0)
        return {WaitResult::Outcome::TimedOut, 0};
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED);
    } while (result < 0 && errno == EINTR);
    if (result < 0)
        return {WaitResult::Outcome::Failed, errno};
    WaitResult ended;
    if (info.si_code == CLD_EXITED) {
        ended = {WaitResult::Outcome::Exited, info.si_status};
        if (throughElevationHelper_ && info.si_status == PkexecDismissed)
            ended.outcome = WaitResult::Outcome::ElevationDismissed;
        else if (throughElevationHelper_ && info.si_status == PkexecRefused)
            ended.outcome = WaitResult::Outcome::ElevationRefused;
    } else {
        ended = {WaitResult::Outcome::Signaled, info.si_status};
    }
    ended_ = ended;
    return ended;
}

bool Process::kill()
{
    if (ended_)
        return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0) == 0;
}

bool Process::terminate()
{
    if (ended_)
        return false;
    return ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0) == 0;
}

long Process::read(void* buffer, std::size_t size)
{
    return retrying([&] { return static_cast<long>(::read(output_, buffer, size)); });
}

long Process::readError(void* buffer, std::size_t size)
{
    return retrying([&] { return static_cast<long>(::read(error_, buffer, size)); });
}

long Process::write(const void* data, std::size_t size)
{
    return retrying([&] { return static_cast<long>(::write(input_, data, size)); });
}

long Process::writeWithin(const void* data, std::size_t size, std::chrono::milliseconds timeout)
{
    pollfd room{input_, POLLOUT, 0};
    const long ready = retrying([&] { return static_cast<long>(::poll(&room, 1, static_cast<int>(timeout.count()))); });
    if (ready < 0)
        return -1;
    if (ready == 0)
        return 0;
    const long written = write(data, size);
    if (written < 0 && errno == EAGAIN)
        return 0;
    return written;
}

void Process::closeInput()
{
    closeHandle(input_);
}

std::unique_ptr<Process> spawn(const LaunchOptions& options)
{
    return launchOwned(options, false);
}

int spawnDetached(const LaunchOptions& options)
{
    return launch(options, Lifetime::Detached).pid;
}

bool isElevated()
{
    if (::geteuid() == 0)
        return true;
    // Without uid 0, overriding file permissions is the right that device control needs.
    std::FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr)
        return false;
    char line[256];
    unsigned long long effective = 0;
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::sscanf(line, "CapEff: %llx", &effective) == 1)
            break;
    std::fclose(status);
    constexpr unsigned long long OverrideFilePermissions = 1ULL << 1; // CAP_DAC_OVERRIDE
    return (effective & OverrideFilePermissions) != 0;
}

std::unique_ptr<Process> adopt(int pid)
{
    if (pid <= 0)
        return nullptr;
    Process::Handles handles;
    handles.pid = pid;
    handles.pidfd = openPidfd(pid);
    if (handles.pidfd < 0)
        return nullptr;
    // A pidfd opens for any process; only a child of ours can be waited for through it.
    siginfo_t info{};
    if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(handles.pidfd), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        closeHandle(handles.pidfd);
        return nullptr;
    }
    return std::make_unique<Process>(handles, false);
}

std::unique_ptr<Process> spawnElevated(const LaunchOptions& options, const ElevationOptions& elevation)
{
    if (isElevated() && !elevation.alwaysThroughHelper)
        return launchOwned(options, false);
    LaunchOptions helper = options;
    helper.program = elevation.helper;
    helper.arguments.clear();
    helper.arguments.push_back(std::filesystem::absolute(options.program).string());
    helper.arguments.insert(helper.arguments.end(), options.arguments.begin(), options.arguments.end());
    return launchOwned(helper, true);
}

template <typename Char>
std::basic_string<Char> quoteArgument(std::basic_string_view<Char> argument)
{
    std::basic_string<Char> quoted(1, Char('"'));
    std::size_t backslashes = 0;
    for (const Char c : argument) {
        if (c == Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == Char('"'))
            quoted.append(backslashes * 2 + 1, Char('\\'));
        else
            quoted.append(backslashes, Char('\\'));
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, Char('\\'));
    quoted += Char('"');
    return quoted;
}

template <typename Char>
std::vector<std::basic_string<Char>> splitCommandLine(std::basic_string_view<Char> commandLine)
{
    std::vector<std::basic_string<Char>> arguments;
    std::size_t i = 0;
    const auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    for (;;) {
        while (i < commandLine.size() && blank(commandLine[i]))
            ++i;
        if (i >= commandLine.size())
            return arguments;
        std::basic_string<Char> argument;
        bool quoted = false;
        while (i < commandLine.size() && (quoted || !blank(commandLine[i]))) {
            std::size_t backslashes = 0;
            while (i < commandLine.size() && commandLine[i] == Char('\\')) {
                ++backslashes;
                ++i;
            }
            if (i < commandLine.size() && commandLine[i] == Char('"')) {
                argument.append(backslashes / 2, Char('\\'));
                if (backslashes % 2 == 1) {
                    argument += Char('"');
                } else if (quoted && i + 1 < commandLine.size() && commandLine[i + 1] == Char('"')) {
                    argument += Char('"'); // "" inside quotes is one quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument.append(backslashes, Char('\\'));
                if (i < commandLine.size() && (quoted || !blank(commandLine[i])))
                    argument += commandLine[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

template std::string quoteArgument<char>(std::string_view);
template std::u16string quoteArgument<char16_t>(std::u16string_view);
template std::vector<std::string> splitCommandLine<char>(std::string_view);
template std::vector<std::u16string> splitCommandLine<char16_t>(std::u16string_view);

} // namespace platform::process
