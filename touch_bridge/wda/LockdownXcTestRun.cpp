#include "wda/LockdownXcTestRun.h"

#include "BridgeErrors.h"
#include "platform/guid.h"
#include "wda/InstallationProxyClient.h"

#include <fmt/format.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::wda {
namespace {

using Arguments = std::vector<DtxArgument>;

ArchiveNode textNode(std::string text)
{
    return ArchiveNode::stringValue(std::move(text));
}

ArchiveNode dictionaryNode(std::vector<std::pair<std::string, ArchiveNode>> entries)
{
    ArchiveNode node;
    node.kind = ArchiveNode::Dictionary;
    for (auto& [key, value] : entries) {
        node.keys.push_back(key);
        node.items.push_back(std::move(value));
    }
    return node;
}

ArchiveNode arrayNode(const std::vector<std::string>& texts)
{
    ArchiveNode node;
    node.kind = ArchiveNode::Array;
    for (const std::string& text : texts)
        node.items.push_back(textNode(text));
    return node;
}

std::string uuidText(const std::string& bytes)
{
    const auto b = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    return fmt::format("{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-"
                       "{:02X}{:02X}{:02X}{:02X}{:02X}{:02X}",
                       b(0), b(1), b(2), b(3), b(4), b(5), b(6), b(7), b(8), b(9), b(10), b(11), b(12), b(13), b(14),
                       b(15));
}

// The environment the runner starts with: the test session it belongs to and its test bundle,
// with the developer frameworks of the mounted image on its library paths.
ArchiveNode launchEnvironment(const std::string& sessionText, const std::string& testBundlePath)
{
    return dictionaryNode({{"CA_ASSERT_MAIN_THREAD_TRANSACTIONS", textNode("0")},
                           {"CA_DEBUG_TRANSACTIONS", textNode("0")},
                           {"DYLD_FRAMEWORK_PATH", textNode("/System/Developer/Library/Frameworks")},
                           {"DYLD_LIBRARY_PATH", textNode("/System/Developer/usr/lib")},
                           {"MTC_CRASH_ON_REPORT", textNode("1")},
                           {"NSUnbufferedIO", textNode("YES")},
                           {"OS_ACTIVITY_DT_MODE", textNode("YES")},
                           {"SQLITE_ENABLE_THREAD_ASSERTIONS", textNode("1")},
                           {"XCTestBundlePath", textNode(testBundlePath)},
                           {"XCTestConfigurationFilePath", textNode("")},
                           {"XCTestSessionIdentifier", textNode(sessionText)}});
}


// One argument of each object, archived. Filled before any co_await: the compiler cannot keep an
// initializer list's array across one.
Arguments archivedArguments(const std::vector<ArchiveNode>& objects)
{
    Arguments arguments;
    for (const ArchiveNode& object : objects)
        arguments.emplace_back(archivedObject(object));
    return arguments;
}

asio::awaitable<std::unique_ptr<DtxConnection>> openDtx(BridgeLockdownClient& lockdown, std::string service)
{
    auto connection = std::make_unique<DtxConnection>(co_await lockdown.start_lockdown_service(service));
    co_await connection->handshake();
    co_return connection;
}

asio::awaitable<std::unique_ptr<XcTestRun>> startRunner(BridgeLockdownClient& lockdown, std::string bundleId)
{
    const ApplicationList applications = co_await installedApplications(lockdown);
    const auto record = applications.find(bundleId);
    if (record == applications.end())
        throw BridgeFailure("XcTestError", "The runner " + bundleId + " is not installed");
    const RunnerApplication runner = runnerApplicationOf(bundleId, record->second);
    const std::optional<platform::guid::Guid> guid = platform::guid::create();
    if (!guid)
        throw BridgeFailure("XcTestError", "No session identifier could be made");
    const std::string session(guid->begin(), guid->end());
    const std::string testBundle = runner.path + "/PlugIns/" + runner.moduleName + ".xctest";
    const ArchiveNode version = ArchiveNode::integerValue(kTestManagerProtocolVersion);

    // The test session first: testmanagerd must know its identifier before the runner asks for it.
    Arguments initiate = archivedArguments({ArchiveNode::uuid(session), textNode("tavrin"),
                                            textNode("/Applications/Xcode.app"), version});
    std::unique_ptr<DtxConnection> testSession = co_await openDtx(lockdown, kTestManagerService);
    const std::int32_t testChannel = co_await testSession->openChannel(kTestManagerChannel);
    co_await testSession->call(testChannel, "_IDE_initiateSessionWithIdentifier:forClient:atPath:protocolVersion:",
                               std::move(initiate));

    Arguments launch = archivedArguments(
        {textNode(runner.path), textNode(bundleId), launchEnvironment(uuidText(session), testBundle), arrayNode({}),
         dictionaryNode({{"StartSuspendedKey", ArchiveNode::boolValue(false)},
                         {"KillExisting", ArchiveNode::boolValue(true)}})});
    std::unique_ptr<DtxConnection> processControl = co_await openDtx(lockdown, kInstrumentsService);
    const std::int32_t processChannel = co_await processControl->openChannel(kProcessControlChannel);
    const std::int64_t pid = launchedPid(co_await processControl->call(
        processChannel, "launchSuspendedProcessWithDevicePath:bundleIdentifier:environment:arguments:options:",
        std::move(launch)));

    Arguments controlVersion = archivedArguments({version});
    Arguments authorize = archivedArguments({ArchiveNode::integerValue(pid)});
    std::unique_ptr<DtxConnection> control = co_await openDtx(lockdown, kTestManagerService);
    const std::int32_t controlChannel = co_await control->openChannel(kTestManagerChannel);
    co_await control->call(controlChannel, "_IDE_initiateControlSessionWithProtocolVersion:", std::move(controlVersion));
    co_await control->call(controlChannel, "_IDE_authorizeTestSessionWithProcessID:", std::move(authorize));

    co_return std::make_unique<LockdownXcTestRun>(std::move(testSession), std::move(control), std::move(processControl),
                                                  xctestConfiguration(runner.path, session, runner.moduleName));
}

} // namespace

std::int64_t launchedPid(const DtxMessage& reply)
{
    const ArchiveNode value = replyValue(reply);
    if (value.kind != ArchiveNode::Integer || value.integer <= 0)
        throw BridgeFailure("XcTestError", "Process control did not launch the runner");
    return value.integer;
}

RunnerApplication runnerApplicationOf(const std::string& bundleId, const plist::Value& record)
{
    const plist::Value* path = record.find("Path");
    const plist::Value* executable = record.find("CFBundleExecutable");
    if (path == nullptr || path->kind() != plist::Value::String || path->text().empty())
        throw BridgeFailure("XcTestError", "The installation proxy gave no path for " + bundleId);
    std::string module = executable != nullptr && executable->kind() == plist::Value::String ? executable->text() : "";
    if (constexpr std::string_view suffix = "-Runner"; module.ends_with(suffix))
        module.resize(module.size() - suffix.size());
    if (module.empty())
        throw BridgeFailure("XcTestError", "The installation proxy gave no executable for " + bundleId);
    return {bundleId, path->text(), module};
}

LockdownXcTestRun::LockdownXcTestRun(std::unique_ptr<DtxConnection> testSession, std::unique_ptr<DtxConnection> control,
                                     std::unique_ptr<DtxConnection> processControl, ArchiveNode configuration)
    : testSession_(std::move(testSession)), control_(std::move(control)), processControl_(std::move(processControl)),
      configuration_(std::move(configuration))
{
}

// Closing the sessions ends the test run on the phone, and with it the runner.
LockdownXcTestRun::~LockdownXcTestRun()
{
    testSession_->abort();
    control_->abort();
    processControl_->abort();
}

asio::awaitable<void> LockdownXcTestRun::run()
{
    for (;;) {
        DtxMessage call;
        try {
            call = co_await testSession_->nextCall();
        } catch (const DeviceFailure& failure) {
            if (failure.kind() == DeviceFailureKind::ConnectionTerminated)
                co_return; // the runner exited
            throw;
        }
        const std::string selector = selectorOf(call);
        if (selector == "_XCT_testRunnerReadyWithCapabilities:") {
            Arguments start = archivedArguments({ArchiveNode::integerValue(kTestManagerProtocolVersion)});
            co_await testSession_->reply(call, archivedObject(configuration_));
            // The test plan's start goes to the session as a whole, on the channel of code -1.
            co_await testSession_->notify(-1, "_IDE_startExecutingTestPlanWithProtocolVersion:", std::move(start));
            continue;
        }
        if (call.expectsReply)
            co_await testSession_->reply(call);
        if (selector == "_XCT_didFinishExecutingTestPlan")
            co_return;
    }
}

XcTestStarter lockdownXcTestStarter()
{
    return [](BridgeLockdownClient& lockdown, const std::string& bundleId) { return startRunner(lockdown, bundleId); };
}

} // namespace bridge::wda
