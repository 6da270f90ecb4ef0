// Debian's usbmux clients through the loopback server, over the simulated phone's mux:
// libimobiledevice's idevice_id and ideviceinfo, and libusbmuxd's inetcat as a raw pipe.
#include "MuxBed.h"
#include "UsbmuxdClient.h"

#include "qt/usbmuxd_server/UsbmuxdThread.h"

#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using tavrin::test::findProgram;
using tavrin::test::runChildProgram;

constexpr char kUdid[] = "00008110-001A2C3E0E81801E";

class LoopbackRealPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        bed.started();
        quillet::UsbmuxdServerSettings settings;
        settings.pairRecordFolder = temp.path();
        server = std::make_unique<quillet::UsbmuxdThread>(bed.transport->mux(), kUdid, settings);
        address = server->start();
    }
    void TearDown() override { server->stop(); }

    // The tool under a time limit, pointed at the loopback server.
    tavrin::test::ChildResult run(const std::string& tool, std::vector<std::string> arguments)
    {
        const auto path = findProgram(tool);
        std::vector<std::string> argv{findProgram("timeout")->string(), "30", findProgram("env")->string(),
                                      "USBMUXD_SOCKET_ADDRESS=" + address, path->string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runChildProgram(argv);
    }

    tavrin::test::TempDir temp;
    tavrin::test::MuxBed bed;
    std::unique_ptr<quillet::UsbmuxdThread> server;
    std::string address;
};

TEST_F(LoopbackRealPeers, IdeviceIdListsThePhone)
{
    if (!findProgram("idevice_id"))
        GTEST_SKIP() << "libimobiledevice-utils is not installed";
    const auto result = run("idevice_id", {"-l"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find(kUdid), std::string::npos) << result.output;
}

TEST_F(LoopbackRealPeers, IdeviceinfoReadsLockdownThroughTheMux)
{
    if (!findProgram("ideviceinfo"))
        GTEST_SKIP() << "libimobiledevice-utils is not installed";
    const auto result = run("ideviceinfo", {"-s", "-u", kUdid, "-k", "ProductType"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "iPhone14,2\n");
}

TEST_F(LoopbackRealPeers, InetcatEchoes64MiBUnchanged)
{
    if (!findProgram("inetcat"))
        GTEST_SKIP() << "libusbmuxd-tools is not installed";
    // inetcat ends at the end of its input, before the echo is back, so its input stays open
    // until the whole echo arrived (or 60 s passed). It also drops what its socket does not
    // take at once, so its input runs at most 32 KiB ahead of the echo it wrote out.
    const std::string dir = temp.path().string();
    const std::string script = "set -e; d=" + dir + "; head -c 67108864 /dev/urandom > $d/payload; sha256sum < $d/payload; "
        "mkfifo $d/in; USBMUXD_SOCKET_ADDRESS=" + address + " timeout 60 " + findProgram("inetcat")->string() + " -u " +
        kUdid + " " + std::to_string(tavrin::test::kEchoPort) + " < $d/in > $d/out & pid=$!; exec 3> $d/in; "
        "/usr/bin/python3 -c \"import os,sys,time\nf=open(sys.argv[1],'rb')\nout=open(3,'wb',0)\nsent=0\nend=time.time()+50\n"
        "while time.time()<end:\n c=f.read(32768)\n if not c: break\n out.write(c)\n sent+=len(c)\n"
        " while sent-(os.path.getsize(sys.argv[2]) if os.path.exists(sys.argv[2]) else 0)>32768 and time.time()<end: time.sleep(0.0005)\n\" $d/payload $d/out; "
        "i=0; while [ \"$(stat -c %s $d/out 2>/dev/null || echo 0)\" -lt 67108864 ] && [ $i -lt 600 ]; "
        "do sleep 0.1; i=$((i+1)); done; exec 3>&-; kill $pid 2>/dev/null || true; wait $pid || true; "
        "head -c 67108864 $d/out | sha256sum";
    const auto result = runChildProgram({"/bin/sh", "-c", script});
    // The two digests, whatever else the shell said (the kill of inetcat is reported).
    std::vector<std::string> digests;
    std::size_t from = 0;
    while (from < result.output.size()) {
        const std::size_t end = std::min(result.output.find('\n', from), result.output.size());
        const std::string line = result.output.substr(from, end - from);
        if (line.size() == 67 && line.ends_with("  -"))
            digests.push_back(line);
        from = end + 1;
    }
    ASSERT_EQ(digests.size(), 2U) << result.output;
    EXPECT_EQ(digests[0], digests[1]) << result.output;
}

} // namespace
