// Stands in for the operator's driver manager program "Tavrin.Driver": it writes what it was
// started with (its arguments, working folder, process id and parent) to the file named by
// TAVRIN_DRIVER_RECORD, and appends it to that name + ".log" (a line "--" after each start, since
// the workflow may start the manager again before a reader looked), then stays TAVRIN_DRIVER_LINGER_MS milliseconds (at most a minute) or
// until it is asked to end.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t asked = 0;

void onTerminate(int)
{
    asked = 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGTERM, onTerminate);
    const char* record = std::getenv("TAVRIN_DRIVER_RECORD");
    if (record == nullptr)
        return 2;
    const std::string partial = std::string(record) + ".partial";
    std::string lines = "pid=" + std::to_string(::getpid()) + "\n";
    lines += "cwd=" + std::filesystem::current_path().string() + "\n";
    for (int i = 1; i < argc; ++i)
        lines += std::string("arg=") + argv[i] + "\n";
    {
        std::ofstream out(partial);
        out << lines;
    }
    std::filesystem::rename(partial, record); // readers see the whole record or none
    {
        std::ofstream log(std::string(record) + ".log", std::ios::app);
        log << lines + "--\n" << std::flush; // one append, so starts never interleave
    }
    const char* linger = std::getenv("TAVRIN_DRIVER_LINGER_MS");
    const long lingerMs = linger ? std::min(std::atol(linger), 60000L) : 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
    while (!asked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 0;
}
