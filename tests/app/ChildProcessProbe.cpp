// Starts the program given on its command line through the workbench's child wrapper, prints the
// child's process id and then only runs its event loop, until it is killed.
#include "process/ChildProcess.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 64;
    platform::process::LaunchOptions options;
    options.program = argv[1];
    for (int i = 2; i < argc; ++i)
        options.arguments.emplace_back(argv[i]);
    options.output = platform::process::Stream::Pipe;
    ChildProcess child;
    if (!child.start(options))
        return 65;
    std::printf("%d\n", child.pid());
    std::fflush(stdout);
    return app.exec();
}
