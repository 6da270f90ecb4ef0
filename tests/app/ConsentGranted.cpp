// Stands in for the elevation helper when the operator grants consent: installed set-user-id
// root in place of pkexec (inside a private mount namespace), it takes full root rights and runs
// the program it was given. The loader drops LD_PRELOAD for a set-user-id program, so the
// simulated USB world comes back from TAVRIN_TEST_PRELOAD and TAVRIN_TEST_UMOCKDEV_DIR.
#include <cstdlib>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0)
        return 127;
    if (const char* preload = std::getenv("TAVRIN_TEST_PRELOAD"))
        ::setenv("LD_PRELOAD", preload, 1);
    if (const char* folder = std::getenv("TAVRIN_TEST_UMOCKDEV_DIR"))
        ::setenv("UMOCKDEV_DIR", folder, 1);
    ::execv(argv[1], argv + 1);
    return 127;
}
