// The host's self-test (--check-runtime) on folders laid out as the installed receiver is: the
// AirPlay library with the system FFmpeg's libraries and the DNS-SD library beside it.
#include "HostFixture.h"

#include "support/ChildProgram.h"

#include <fstream>

namespace wireless_host_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 10s;
const char* const kFfmpegFiles[] = {"libavcodec.so.59", "libavutil.so.57", "libswresample.so.4", "libswscale.so.6"};

class RuntimeCheck : public HostFixture {
protected:
    void SetUp() override
    {
        // The base SetUp runs first because hostDir_ comes from the base fixture; the links and
        // the copy below then complete the folder, which the tests copy and break.
        HostFixture::SetUp();
        for (const char* name : kFfmpegFiles) {
            const std::filesystem::path system = std::filesystem::path(TAVRIN_SYSTEM_LIBRARY_DIR) / name;
            if (!std::filesystem::exists(system))
                GTEST_SKIP() << "the system FFmpeg's " << name << " is not installed";
            std::filesystem::create_symlink(system, hostDir_ / name);
        }
        // Any shared library of this machine passes for the DNS-SD library in a self-test.
        std::filesystem::copy_file(libraryPath(), hostDir_ / "libdnssd.so");
    }

    int check(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = {"--check-runtime"};
        args.insert(args.end(), extra.begin(), extra.end());
        ServedHubPipe& hub = start(args);
        const auto code = hub.waitForExit(kLimit);
        EXPECT_TRUE(code.has_value()) << "waited for the self-test to end";
        EXPECT_FALSE(hub.connected()) << "the self-test never touches a pipe";
        // A timeout gives -1, which none of the expected codes (0, 41 and 42) equals, so the
        // caller's comparison fails as well.
        return code.value_or(-1);
    }
};

TEST_F(RuntimeCheck, FindsWhatIsMissingOrBroken)
{
    // The codes expected are 0 for a complete folder, 41 when a library is absent or cannot be
    // loaded, and 42 when the AirPlay library lacks an entry point.
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> breakFolder;
        int exitCode;
    } cases[] = {
        {"everything in place", [](const std::filesystem::path&) {}, 0},
        {"no DNS-SD library", [](const std::filesystem::path& folder) { std::filesystem::remove(folder / "libdnssd.so"); },
         41},
        {"an FFmpeg file that is not a library",
         [](const std::filesystem::path& folder) {
             // The copied folder holds a link here, so opening it for writing would overwrite the
             // system's own libavutil. The link is removed first and a plain text file takes its
             // place.
             std::filesystem::remove(folder / "libavutil.so.57");
             std::ofstream(folder / "libavutil.so.57") << "text\n";
         },
         41},
        {"an AirPlay library that is not a library",
         [](const std::filesystem::path& folder) {
             std::filesystem::remove(folder / "libairplay2dll.so");
             std::ofstream(folder / "libairplay2dll.so") << "text\n";
         },
         41},
        {"an AirPlay library without its stop entry point",
         [this](const std::filesystem::path&) { installLibrary("without_stop"); }, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = temp_ / c.name;
        // Each case breaks a copy of its own; copy_symlinks keeps the links as links instead of
        // copying the FFmpeg files behind them.
        std::filesystem::copy(hostDir_, folder,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
        const std::filesystem::path kept = hostDir_;
        // hostDir_ moves to the copy before breakFolder runs, because the last case ignores its
        // folder argument and installs through the fixture. It is set back afterwards so that the
        // next copy starts from the intact folder.
        hostDir_ = folder;
        c.breakFolder(folder);
        EXPECT_EQ(check({"--pipe", ServedHubPipe::kPipeName, "--stop-event", ServedHubPipe::kStopEventName}), c.exitCode);
        hostDir_ = kept;
    }
}

TEST_F(RuntimeCheck, ACustomLibraryIsCheckedInItsOwnFolder)
{
    const std::filesystem::path other = temp_ / "other";
    std::filesystem::create_directories(other);
    std::filesystem::copy_file(libraryPath(), other / "custom.so");
    // The host's own folder is complete at this point, so 41 shows that the check goes by the
    // folder of the library named with --library. Once the same files lie beside custom.so, the
    // code turns to 0.
    EXPECT_EQ(check({"--library", (other / "custom.so").string()}), 41) << "nothing of its runtime lies beside it";
    for (const char* name : kFfmpegFiles)
        std::filesystem::copy_symlink(hostDir_ / name, other / name);
    std::filesystem::copy_file(hostDir_ / "libdnssd.so", other / "libdnssd.so");
    EXPECT_EQ(check({"--library", (other / "custom.so").string()}), 0);
}

TEST_F(RuntimeCheck, ANoexecMountIsBlockedByPolicy)
{
    const auto unshare = tavrin::test::findProgram("unshare");
    if (!unshare || tavrin::test::runChildProgram({unshare->string(), "--mount", "true"}).exitCode != 0)
        GTEST_SKIP() << "cannot make a mount namespace here (needs root)";
    const std::filesystem::path mountPoint = temp_ / "noexec";
    std::filesystem::create_directories(mountPoint);
    // The host runs from its own folder; only the receiver's files lie on the noexec file system.
    const auto result = tavrin::test::runChildProgram(
        {unshare->string(), "--mount", "--propagation", "private", "/bin/sh", "-c",
         "mount -t tmpfs -o noexec tmpfs \"$1\" && cp -L \"$2\"/*.so* \"$1\"/ && "
         "\"$3\" --check-runtime --library \"$1\"/libairplay2dll.so; echo \"exit=$?\"",
         "sh", mountPoint.string(), hostDir_.string(), hostPath().string()});
    // The echo after the semicolon puts the exit code into the output, as the shell itself ends
    // with echo's status. cp -L copied the files behind the links; bare links would have left the
    // FFmpeg libraries outside the noexec mount.
    EXPECT_NE(result.output.find("exit=40"), std::string::npos) << result.output;

    // The same refusal when the host loads the library to run: exit 4 with the policy's error.
    std::vector<std::string> args = {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                     "mount -t tmpfs -o noexec tmpfs \"$1\" && cp -L \"$2\"/*.so* \"$1\"/ && "
                                     "library=\"$1\"/libairplay2dll.so && shift 2 && "
                                     "exec \"$0\" \"$@\" --library \"$library\"",
                                     hostPath().string(), mountPoint.string(), hostDir_.string()};
    // With sh -c the first word after the script is $0, so the host's path is $0, the mount point
    // $1 and hostDir_ $2. The library path is built from $1 before shift 2 drops both, which
    // leaves just the usual arguments in "$@".
    const std::vector<std::string> usual = arguments();
    args.insert(args.end(), usual.begin(), usual.end());
    hub_ = std::make_unique<ServedHubPipe>();
    hub_->startHost(*unshare, args);
    EXPECT_EQ(hub_->waitForExit(kLimit), 4) << "waited for the host to end";
    // The process may have exited while the reader is still taking in its last messages, so the
    // end of the pipe is awaited before the log line is looked for.
    ASSERT_TRUE(hub_->waitForEnd(kLimit)) << "waited for the host's end of the pipe to close";
    EXPECT_TRUE(hub_->waitForLine("wireless_host airplay_library_failed file=libairplay2dll.so custom_path=true "
                                  "win32=1260 code_integrity=true", kLimit));
}

} // namespace
} // namespace wireless_host_test
