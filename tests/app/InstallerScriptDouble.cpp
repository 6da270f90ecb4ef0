// Stands in for the driver installer in its first-run mode and plays the script named by
// TAVRIN_INSTALLER_SCRIPT, one step a line, so the workbench's client meets the odd installers
// too: partial writes, stray lines, crashes, silence. Steps:
//   connect | second <text> | write <text> | stderr <text> | sleep <ms> | wait-cancel <ms>
//   record <file> | exit <code> | crash
// <text> takes \n, \r and \\ escapes. Whatever happens, the double ends within a minute.
#include "platform/environment.h"
#include "platform/named_pipe.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

bool waitForCancel(platform::pipe::PipeConnection& pipe, long limitMs)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < until) {
        if (pipe.bytesWaiting() > 0) {
            char byte = 0;
            if (pipe.read(&byte, 1) == 1 && byte == '\n')
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5)
        return 64;
    const std::string pipeName = std::string("\\\\.\\pipe\\Tavrin.setup.") + argv[2];
    const auto script = platform::env::get("TAVRIN_INSTALLER_SCRIPT");
    if (!script)
        return 65;
    std::ifstream steps(*script);
    platform::pipe::PipeConnection pipe;
    platform::pipe::PipeConnection second;
    for (std::string line; std::getline(steps, line);) {
        const auto space = line.find(' ');
        const std::string step = line.substr(0, space);
        const std::string argument = space == std::string::npos ? std::string() : unescape(line.substr(space + 1));
        if (step == "connect") {
            if (platform::pipe::connect(pipeName, pipe) != 0)
                return 66;
        } else if (step == "second") {
            if (platform::pipe::connect(pipeName, second) != 0)
                return 67;
            second.write(argument.data(), argument.size());
        } else if (step == "write") {
            pipe.write(argument.data(), argument.size());
        } else if (step == "stderr") {
            std::cerr << argument << std::flush;
        } else if (step == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(std::stol(argument), 60000L)));
        } else if (step == "wait-cancel") {
            if (!waitForCancel(pipe, std::min(std::stol(argument), 60000L)))
                return 68;
        } else if (step == "record") {
            std::ofstream out(argument + ".partial");
            out << "cwd=" << std::filesystem::current_path().string() << "\n";
            for (int i = 1; i < argc; ++i)
                out << "arg=" << argv[i] << "\n";
            out.close();
            std::filesystem::rename(argument + ".partial", argument);
        } else if (step == "exit") {
            return std::stoi(argument);
        } else if (step == "crash") {
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
    }
    return 0;
}
