// Stands in for the switch tool: records its arguments beside itself and behaves as its serial
// argument says ("exit-<n>", "sleep", "signal", "needs-admin"); a run with a fifth argument (the
// elevated reconnect) exits 0.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    const std::string self = argv[0];
    std::ofstream calls(self.substr(0, self.rfind('/')) + "/calls.txt", std::ios::app);
    calls << argc - 1;
    for (int i = 1; i < argc; ++i)
        calls << '\t' << argv[i];
    char directory[4096] = {};
    calls << "\tcwd=" << (::getcwd(directory, sizeof directory) != nullptr ? directory : "?") << '\n';
    calls.close();

    if (argc == 6)
        return 0;
    const std::string serial = argc > 2 ? argv[2] : "";
    if (serial.rfind("exit-", 0) == 0)
        return std::atoi(serial.c_str() + 5);
    if (serial == "sleep") {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    if (serial == "signal")
        std::raise(SIGKILL);
    if (serial == "needs-admin")
        return 44;
    return 0;
}
