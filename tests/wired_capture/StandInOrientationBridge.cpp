// A stand-in for the bridge program's orientation mode, placed where the core looks for the
// bridge (tools/ beside the test). It speaks the mode's lines as a script from the environment
// tells it, so tests can play a healthy bridge and every bad variant:
//   TAVRIN_TEST_BRIDGE_LINES  lines separated by '|', printed 0.1 s apart; a line "@repeat"
//                             repeats the previous line until standard input ends; "@exit N"
//                             ends at once with code N
//   TAVRIN_TEST_BRIDGE_ARGS   a file that receives the command-line arguments, one per line
// After the script it waits for the end of standard input and exits with 0, as the bridge does.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

bool inputEnded(int timeoutMs)
{
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0)
        return false;
    char byte;
    return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

void printLine(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::vector<std::string> scriptLines()
{
    std::vector<std::string> lines;
    const char* script = std::getenv("TAVRIN_TEST_BRIDGE_LINES");
    std::string_view rest = script ? script : "";
    while (!rest.empty()) {
        const std::size_t bar = rest.find('|');
        lines.emplace_back(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    }
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* record = std::getenv("TAVRIN_TEST_BRIDGE_ARGS")) {
        std::ofstream out(record);
        for (int i = 1; i < argc; ++i)
            out << argv[i] << '\n';
    }
    bool observe = false, udid = false;
    for (int i = 1; i < argc; ++i) {
        observe = observe || std::strcmp(argv[i], "--observe-orientation") == 0;
        udid = udid || (std::strcmp(argv[i], "--udid") == 0 && i + 1 < argc);
    }
    if (!observe || !udid) {
        std::fputs("usage: UsbTouchBridge --observe-orientation --usb --udid <udid>\n", stderr);
        return 2;
    }
    printLine(R"({"event":"status","message":"stand-in orientation bridge"})");

    std::string previous;
    for (const std::string& line : scriptLines()) {
        if (line.rfind("@exit ", 0) == 0)
            return std::atoi(line.c_str() + 6);
        if (line == "@repeat") {
            while (!inputEnded(100))
                printLine(previous);
            return 0;
        }
        printLine(line);
        previous = line;
        if (inputEnded(100))
            return 0;
    }
    while (!inputEnded(-1)) {
    }
    return 0;
}
