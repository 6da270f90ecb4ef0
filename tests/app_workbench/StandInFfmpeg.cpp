// A stand-in for the FFmpeg tool where a test needs a tool that misbehaves on purpose. It reads
// its whole input, then writes the chosen text to its error stream and exits with the chosen
// code. It writes no output file.
//
//   stand_in_ffmpeg [--error TEXT] [--repeat N] [--exit CODE] [--ignore-term] [--linger]
//                   [--save-input FILE] [--stop-reading]
//
// --ignore-term: SIGTERM is ignored (a tool that does not end when asked).
// --linger: after its input has ended it stays for up to a minute instead of exiting, as a tool
// that hangs while finishing its file; only a signal ends it sooner.
// --save-input: what it reads is also written to FILE, for a test to look at the frames.
// --stop-reading: it never reads its input (a tool that cannot keep up at all) and stays for up
// to a minute; only a signal ends it sooner. Every other argument is ignored, so a launch's whole
// command line may follow.
#include <csignal>
#include <fcntl.h>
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
    bool stopReading = false;
    int saved = -1;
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
        else if (option == "--stop-reading")
            stopReading = true;
        else if (option == "--save-input" && i + 1 < argc)
            saved = ::open(argv[++i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (stopReading)
        for (int second = 0; second < 60; ++second)
            ::sleep(1);
    char buffer[65536];
    for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;)
        if (saved >= 0 && ::write(saved, buffer, static_cast<size_t>(got)) != got)
            return 71;
    if (linger)
        for (int second = 0; second < 60; ++second)
            ::sleep(1);
    for (int i = 0; i < repeat; ++i)
        if (::write(STDERR_FILENO, error.data(), error.size()) < 0)
            return 70;
    return code;
}
