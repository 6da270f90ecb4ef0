// A stand-in for the FFmpeg tool where a test needs a tool that misbehaves on purpose. It reads
// its whole input, then writes the chosen text to its error stream and exits with the chosen
// code. It writes no output file.
//
//   stand_in_ffmpeg [--error TEXT] [--repeat N] [--exit CODE] [--ignore-term] [--linger]
//
// --ignore-term: SIGTERM is ignored (a tool that does not end when asked).
// --linger: after its input has ended it stays for up to a minute instead of exiting, as a tool
// that hangs while finishing its file; only a signal ends it sooner.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::string error;
    int repeat = 1;
    int code = 0;
    bool linger = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--error" && i + 1 < argc)
            error = argv[++i];
        else if (option == "--repeat" && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (option == "--exit" && i + 1 < argc)
            code = std::atoi(argv[++i]);
        else if (option == "--ignore-term")
            std::signal(SIGTERM, SIG_IGN);
        else if (option == "--linger")
            linger = true;
    }
    char buffer[65536];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    if (linger)
        for (int second = 0; second < 60; ++second)
            ::sleep(1);
    for (int i = 0; i < repeat; ++i)
        if (::write(STDERR_FILENO, error.data(), error.size()) < 0)
            return 70;
    return code;
}
