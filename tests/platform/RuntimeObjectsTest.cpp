#include "platform/environment.h"
#include "platform/named_event.h"
#include "platform/named_pipe.h"
#include "platform/runtime_folder.h"
#include "support/ProcessReaper.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using tavrin::test::TempDir;

class RuntimeObjects : public ::testing::Test {
protected:
    void SetUp() override { platform::env::set("XDG_RUNTIME_DIR", temp.path().string()); }
    void TearDown() override { platform::env::unset("XDG_RUNTIME_DIR"); }

    std::filesystem::path folder() const { return temp / "tavrin"; }
    TempDir temp;
};

mode_t modeOf(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST_F(RuntimeObjects, FolderIsCreatedPrivateAndTightenedWhenLoose)
{
    std::error_code error;
    EXPECT_EQ(platform::runtime::folder(error), folder());
    EXPECT_FALSE(error);
    EXPECT_EQ(modeOf(folder()), 0700u);

    ::chmod(folder().c_str(), 0755);
    EXPECT_EQ(platform::runtime::folder(error), folder());
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(RuntimeObjects, FolderThatIsALinkIsRefused)
{
    std::filesystem::create_directory(temp / "elsewhere");
    std::filesystem::create_directory_symlink(temp / "elsewhere", folder());
    std::error_code error;
    EXPECT_TRUE(platform::runtime::folder(error).empty());
    EXPECT_EQ(error, std::errc::permission_denied);
    EXPECT_TRUE(platform::runtime::objectPath("Local\\x", error).empty());
}

TEST_F(RuntimeObjects, WithoutRuntimeDirectoryTheFolderIsPerUserUnderTmp)
{
    platform::env::unset("XDG_RUNTIME_DIR");
    std::error_code error;
    EXPECT_EQ(platform::runtime::folder(error), "/tmp/tavrin-" + std::to_string(::geteuid()));
    EXPECT_FALSE(error);
}

TEST_F(RuntimeObjects, PipeAndLocalNamesMapIntoTheFolder)
{
    std::error_code error;
    EXPECT_EQ(platform::runtime::objectPath("\\\\.\\pipe\\Tavrin-AirPlay-Hub-1-{A}", error),
              folder() / "Tavrin-AirPlay-Hub-1-{A}");
    EXPECT_EQ(platform::runtime::objectPath("Local\\Tavrin-AirPlay-Hub-Stop-1-{A}", error),
              folder() / "Tavrin-AirPlay-Hub-Stop-1-{A}");
}

class BadObjectName : public RuntimeObjects, public ::testing::WithParamInterface<std::string> {};

TEST_P(BadObjectName, IsRefusedWithoutTouchingAnyPath)
{
    std::error_code error;
    EXPECT_TRUE(platform::runtime::objectPath(GetParam(), error).empty());
    EXPECT_EQ(error, std::errc::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(RuntimeObjects, BadObjectName,
    ::testing::Values("\\\\.\\pipe\\", "Local\\", "Local\\..", "Local\\.", "Local\\a/b", "\\\\.\\pipe\\../x",
                      "Global\\x", "pipe\\x", "x", std::string("Local\\a\0b", 9)));

TEST_F(RuntimeObjects, PipeClientIsSeenWithItsProcessAndUser)
{
    platform::pipe::PipeServer server;
    ASSERT_EQ(platform::pipe::PipeServer::create("\\\\.\\pipe\\p1", {}, server), 0);
    EXPECT_EQ(modeOf(folder() / "p1") & 0077, 0u);

    const pid_t child = ::fork();
    if (child == 0) {
        platform::pipe::PipeConnection client;
        if (platform::pipe::connect("\\\\.\\pipe\\p1", client) != 0)
            ::_exit(1);
        const char hello[] = "hello";
        ::_exit(client.write(hello, 5) == 5 ? 0 : 2);
    }
    platform::pipe::PipeConnection connection;
    // A child that could not connect leaves the wait to this watch.
    std::atomic<bool> connected{false};
    std::jthread watch([&](std::stop_token stop) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!stop.stop_requested() && !connected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        if (!connected)
            server.cancel();
    });
    const int waited = server.waitForClient(connection);
    connected = waited == 0;
    watch.request_stop();
    watch.join();
    ASSERT_EQ(waited, 0) << "the forked child's connection within 10 s";
    const auto peer = connection.peer();
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->processId, static_cast<std::uint32_t>(child));
    EXPECT_EQ(peer->userId, ::geteuid());
    char buffer[16] = {};
    EXPECT_EQ(connection.read(buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer), "hello");
    EXPECT_EQ(connection.read(buffer, sizeof buffer), 0); // the child ended
    const auto ended = tavrin::test::endChild(child);
    EXPECT_EQ(ended.status.outcome, platform::process::WaitResult::Outcome::Exited) << tavrin::test::describe(ended);
    EXPECT_EQ(ended.status.code, 0) << tavrin::test::describe(ended);
}

TEST_F(RuntimeObjects, PipeNameInUseCannotBeTakenOver)
{
    platform::pipe::PipeServer first;
    ASSERT_EQ(platform::pipe::PipeServer::create("\\\\.\\pipe\\p2", {}, first), 0);
    platform::pipe::PipeServer second;
    EXPECT_EQ(platform::pipe::PipeServer::create("\\\\.\\pipe\\p2", {}, second), platform::pipe::AccessDenied);
    EXPECT_FALSE(second.isOpen());
    first.close();
    EXPECT_FALSE(std::filesystem::exists(folder() / "p2"));
    EXPECT_EQ(platform::pipe::PipeServer::create("\\\\.\\pipe\\p2", {}, second), 0);
}

TEST_F(RuntimeObjects, ConnectingToAMissingPipeOrABadNameFails)
{
    platform::pipe::PipeConnection client;
    EXPECT_EQ(platform::pipe::connect("\\\\.\\pipe\\nobody", client), platform::pipe::FileNotFound);
    EXPECT_EQ(platform::pipe::connect("\\\\.\\pipe\\..", client), platform::pipe::InvalidName);
    EXPECT_FALSE(client.isOpen());
}

TEST_F(RuntimeObjects, CancelWakesAWaitingServerAndABlockedReader)
{
    platform::pipe::PipeServer server;
    ASSERT_EQ(platform::pipe::PipeServer::create("\\\\.\\pipe\\p3", {}, server), 0);
    std::thread canceller([&] {
        std::this_thread::sleep_for(20ms);
        server.cancel();
    });
    platform::pipe::PipeConnection connection;
    EXPECT_EQ(server.waitForClient(connection), platform::pipe::OperationAborted);
    canceller.join();

    platform::pipe::PipeServer server2;
    ASSERT_EQ(platform::pipe::PipeServer::create("\\\\.\\pipe\\p4", {}, server2), 0);
    platform::pipe::PipeConnection client;
    ASSERT_EQ(platform::pipe::connect("\\\\.\\pipe\\p4", client), 0);
    ASSERT_EQ(server2.waitForClient(connection), 0);
    std::thread reader([&] {
        char byte;
        EXPECT_EQ(connection.read(&byte, 1), 0);
    });
    std::this_thread::sleep_for(20ms);
    connection.cancel();
    reader.join();
    const char byte = 1;
    EXPECT_LE(connection.write(&byte, 1), 0);
}

TEST_F(RuntimeObjects, WritingToAClosedPeerReportsZeroWithoutASignal)
{
    platform::pipe::PipeServer server;
    ASSERT_EQ(platform::pipe::PipeServer::create("\\\\.\\pipe\\p5", {}, server), 0);
    platform::pipe::PipeConnection client;
    ASSERT_EQ(platform::pipe::connect("\\\\.\\pipe\\p5", client), 0);
    platform::pipe::PipeConnection connection;
    ASSERT_EQ(server.waitForClient(connection), 0);
    const char data[4] = {1, 2, 3, 4};
    EXPECT_EQ(client.write(data, 4), 4);
    EXPECT_EQ(connection.bytesWaiting(), 4u);
    client.close();
    connection.close();
    ASSERT_EQ(platform::pipe::connect("\\\\.\\pipe\\p5", client), 0);
    ASSERT_EQ(server.waitForClient(connection), 0);
    connection.close();
    long result = 1;
    for (int i = 0; i < 3 && result > 0; ++i)
        result = client.write(data, 4);
    EXPECT_EQ(result, 0);
}

TEST_F(RuntimeObjects, EventIsSeenSetByEveryOpenerAndStaysSet)
{
    platform::event::NamedEvent created;
    ASSERT_EQ(platform::event::NamedEvent::create("Local\\e1", created), 0);
    platform::event::NamedEvent opened;
    ASSERT_EQ(platform::event::NamedEvent::open("Local\\e1", opened), 0);
    EXPECT_FALSE(opened.isSet());
    EXPECT_FALSE(opened.wait(10ms));

    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(created.set());
    });
    EXPECT_TRUE(opened.wait(5s));
    setter.join();
    EXPECT_TRUE(opened.isSet());
    EXPECT_TRUE(created.set()); // setting again changes nothing
    platform::event::NamedEvent late;
    ASSERT_EQ(platform::event::NamedEvent::open("Local\\e1", late), 0);
    EXPECT_TRUE(late.isSet());
}

TEST_F(RuntimeObjects, EventNameIsClaimedOnceAndFreedByItsCreator)
{
    platform::event::NamedEvent first;
    ASSERT_EQ(platform::event::NamedEvent::create("Local\\e2", first), 0);
    platform::event::NamedEvent second;
    EXPECT_EQ(platform::event::NamedEvent::create("Local\\e2", second), platform::event::AlreadyExists);
    EXPECT_FALSE(second.isOpen());
    first.close();
    EXPECT_EQ(platform::event::NamedEvent::open("Local\\e2", second), platform::event::FileNotFound);
    EXPECT_EQ(platform::event::NamedEvent::create("Local\\e2", second), 0);
}

TEST_F(RuntimeObjects, EventOpenRefusesWhatIsNotAnEvent)
{
    std::error_code error;
    std::ofstream(platform::runtime::folder(error) / "plain") << "x";
    platform::event::NamedEvent event;
    EXPECT_EQ(platform::event::NamedEvent::open("Local\\plain", event), platform::event::InvalidName);
    EXPECT_EQ(platform::event::NamedEvent::create("Local\\a/b", event), platform::event::InvalidName);
}

} // namespace
