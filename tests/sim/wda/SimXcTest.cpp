#include "sim/wda/SimXcTest.h"

#include "sim/usbmux/PortService.h"
#include "sim/usbmux/SimTlsServer.h"

#include "wda/DtxConnection.h"

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <array>
#include <map>

namespace tavrin::sim {
namespace {

using bridge::wda::ArchiveNode;
using bridge::wda::archivedObject;
using bridge::wda::DtxMessage;
using bridge::wda::selectorOf;
using bridge::wda::unarchivedObject;

constexpr char kTestManagerChannel[] = "dtxproxy:XCTestManager_IDEInterface:XCTestManager_DaemonConnectionInterface";
constexpr char kProcessControlChannel[] = "com.apple.instruments.server.services.processcontrol";

// The bytes of a UUID's text form ("8-4-4-4-12" hex digits), or "" when it is none.
std::string uuidBytes(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '-')
            continue;
        if (i + 1 >= text.size())
            return "";
        bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
        ++i;
    }
    return bytes.size() == 16 ? bytes : "";
}

const ArchiveNode* entryOf(const ArchiveNode& dictionary, const std::string& key)
{
    for (std::size_t i = 0; i < dictionary.keys.size() && i < dictionary.items.size(); ++i) {
        if (dictionary.keys[i] == key)
            return &dictionary.items[i];
    }
    return nullptr;
}

ArchiveNode argument(const DtxMessage& message, std::size_t index)
{
    if (index >= message.arguments.size())
        return {};
    const auto* bytes = std::get_if<std::string>(&message.arguments[index]);
    return bytes != nullptr ? unarchivedObject(*bytes) : ArchiveNode{};
}

// What is wrong with the runner's configuration, or "" when it names `session` and the runner's
// test bundle.
std::string configurationFault(const ArchiveNode& configuration, const std::string& session)
{
    const ArchiveNode* identifier = configuration.find("sessionIdentifier");
    const ArchiveNode* sessionBytes = identifier != nullptr ? identifier->find("NS.uuidbytes") : nullptr;
    const ArchiveNode* url = configuration.find("testBundleURL");
    const ArchiveNode* urlText = url != nullptr ? url->find("NS.relative") : nullptr;
    if (configuration.classes.empty() || configuration.classes.front() != "XCTestConfiguration")
        return "the runner's configuration is no XCTestConfiguration";
    if (sessionBytes == nullptr || sessionBytes->text != session)
        return "the configuration names another test session";
    if (urlText == nullptr || !urlText->text.starts_with("file:///private/var/containers/Bundle/Application/") ||
        !urlText->text.ends_with("/PlugIns/WebDriverAgentRunner.xctest"))
        return "the configuration names another test bundle";
    return "";
}

ArchiveNode launchRefusal()
{
    ArchiveNode info;
    info.kind = ArchiveNode::Dictionary;
    info.keys = {"NSLocalizedDescription"};
    info.items = {ArchiveNode::stringValue("The request to open the runner failed: it is not signed for this phone")};
    ArchiveNode error = ArchiveNode::object({"NSError", "NSObject"});
    error.field("NSCode", ArchiveNode::integerValue(1))
        .field("NSDomain", ArchiveNode::stringValue("com.apple.dt.deviceprocesscontrolservice"))
        .field("NSUserInfo", std::move(info));
    return error;
}

// What both services share: the phone's end of the TLS, the DTX framing, the handshake and the
// channels the host opens. A role answers the calls on those channels.
class SimDtxService : public PortService {
public:
    SimDtxService(std::shared_ptr<SimXcTestState> state, std::shared_ptr<SimWdaRunnerState> runner,
                  std::unique_ptr<SimTlsServer> tls, std::string name)
        : state_(std::move(state)), runner_(std::move(runner)), tls_(std::move(tls)), name_(std::move(name))
    {
    }

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        const std::string_view wire(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        try {
            reader_.feed(tls_ ? tls_->feed(wire) : std::string(wire));
            while (std::optional<DtxMessage> message = reader_.next())
                take(*message);
        } catch (const std::exception& error) {
            breakSequence(std::string("a broken message: ") + error.what());
            close_ = true;
        }
        return flush();
    }

protected:
    virtual void call(const DtxMessage& message, const std::string& channel, const std::string& selector) = 0;
    virtual void replied(const DtxMessage&) {}

    void send(const DtxMessage& message)
    {
        const std::string bytes = bridge::wda::encodeDtx(message);
        if (tls_)
            tls_->write(bytes);
        else
            out_ += bytes;
    }
    void answer(const DtxMessage& call, const std::optional<ArchiveNode>& value)
    {
        DtxMessage reply;
        reply.identifier = call.identifier;
        reply.conversation = call.conversation + 1;
        reply.channel = call.channel;
        reply.type = bridge::wda::kDtxReplyType;
        if (value)
            reply.payload = archivedObject(*value);
        send(reply);
    }
    // Records the call; false (with the fault kept) when `expected` does not hold.
    bool expect(bool expected, const std::string& what)
    {
        if (!expected)
            breakSequence(what);
        return expected;
    }
    void breakSequence(const std::string& what)
    {
        std::lock_guard guard(state_->lock);
        if (state_->fault.empty())
            state_->fault = name_ + ": " + what;
    }
    PortServiceOutput flush()
    {
        std::string bytes = tls_ ? tls_->takeOutput() : std::move(out_);
        out_.clear();
        return {std::vector<std::uint8_t>(bytes.begin(), bytes.end()), close_};
    }

    std::shared_ptr<SimXcTestState> state_;
    std::shared_ptr<SimWdaRunnerState> runner_;
    std::unique_ptr<SimTlsServer> tls_;
    std::string name_;
    bool close_ = false;
    std::uint32_t lastIdentifier_ = 0;

private:
    void take(const DtxMessage& message)
    {
        {
            std::lock_guard guard(state_->lock);
            state_->messages.emplace_back(name_, bridge::wda::encodeDtx(message));
        }
        if (message.conversation > 0) {
            replied(message);
            return;
        }
        const std::string selector = selectorOf(message);
        {
            std::lock_guard guard(state_->lock);
            state_->calls.push_back(name_ + ": " + selector);
        }
        if (selector == "_notifyOfPublishedCapabilities:") {
            DtxMessage own;
            own.identifier = ++lastIdentifier_;
            own.payload = archivedObject(ArchiveNode::stringValue(selector));
            own.arguments.emplace_back(std::get<std::string>(message.arguments.at(0)));
            send(own);
            return;
        }
        // The phone serves a host that never sends its capabilities, as a phone does: the
        // handshake is only the two sides telling what they speak.
        if (selector == "_requestChannelWithCode:identifier:") {
            const auto* code = message.arguments.empty() ? nullptr : std::get_if<std::uint32_t>(&message.arguments[0]);
            const ArchiveNode identifier = argument(message, 1);
            if (!expect(code != nullptr && identifier.kind == ArchiveNode::String, "a channel request without its code"))
                return;
            channels_[static_cast<std::int32_t>(*code)] = identifier.text;
            answer(message, std::nullopt);
            return;
        }
        const auto channel = channels_.find(message.channel);
        call(message, channel != channels_.end() ? channel->second : std::string(), selector);
    }

    bridge::wda::DtxReader reader_;
    std::string out_;
    std::map<std::int32_t, std::string> channels_;
};

// Shared by the testmanagerd connections of one phone: the test session's connection is told,
// through a pipe, when the runner it waits for has been authorized.
struct TestManagerShared {
    TestManagerShared() { static_cast<void>(::pipe2(authorized.data(), O_CLOEXEC | O_NONBLOCK)); }
    ~TestManagerShared()
    {
        ::close(authorized[0]);
        ::close(authorized[1]);
    }
    std::array<int, 2> authorized{-1, -1};
};

class TestManagerService final : public SimDtxService {
public:
    TestManagerService(std::shared_ptr<SimXcTestState> state, std::shared_ptr<SimWdaRunnerState> runner,
                       std::unique_ptr<SimTlsServer> tls, std::shared_ptr<TestManagerShared> shared)
        : SimDtxService(std::move(state), std::move(runner), std::move(tls), "testmanagerd"), shared_(std::move(shared))
    {
    }

    ~TestManagerService() override
    {
        if (serving_)
            runner_->setRunning(false);
        if (exitTimer_ >= 0)
            ::close(exitTimer_);
    }

    int unaskedDescriptor() const override
    {
        if (serving_)
            return exitTimer_;
        return testSession_ ? shared_->authorized[0] : -1;
    }

    // The runner, authorized, starts: it says its bundle is ready and asks for its configuration.
    // Once serving, the only thing that comes unasked is its exit.
    PortServiceOutput unasked() override
    {
        if (serving_) {
            runner_->setRunning(false);
            serving_ = false;
            close_ = true;
            return flush();
        }
        char drained[16];
        while (::read(shared_->authorized[0], drained, sizeof drained) > 0) {
        }
        if (state_->launch == SimXcTestState::Launch::ExitsAtStart) {
            close_ = true;
            return flush();
        }
        DtxMessage bundleReady;
        bundleReady.identifier = ++lastIdentifier_;
        bundleReady.channel = -testChannel_;
        bundleReady.payload = archivedObject(ArchiveNode::stringValue("_XCT_testBundleReadyWithProtocolVersion:minimumVersion:"));
        bundleReady.arguments = {archivedObject(ArchiveNode::integerValue(36)), archivedObject(ArchiveNode::integerValue(1))};
        send(bundleReady);
        {
            // Read from its container at launch: the runner asks for no configuration.
            std::lock_guard guard(state_->lock);
            configured_ = !state_->configurationFile.empty();
        }
        if (configured_)
            return flush();
        DtxMessage runnerReady = bundleReady;
        runnerReady.identifier = ++lastIdentifier_;
        runnerReady.expectsReply = true;
        runnerReady.type = bridge::wda::kDtxCallExpectingReply;
        runnerReady.payload = archivedObject(ArchiveNode::stringValue("_XCT_testRunnerReadyWithCapabilities:"));
        ArchiveNode capabilities = ArchiveNode::object({"XCTCapabilities", "NSObject"});
        ArchiveNode dictionary;
        dictionary.kind = ArchiveNode::Dictionary;
        capabilities.field("capabilities-dictionary", std::move(dictionary));
        runnerReady.arguments = {archivedObject(capabilities)};
        readyCall_ = runnerReady.identifier;
        send(runnerReady);
        return flush();
    }

protected:
    void call(const DtxMessage& message, const std::string& channel, const std::string& selector) override
    {
        if (selector == "_IDE_startExecutingTestPlanWithProtocolVersion:") {
            if (expect(message.channel == -1, "the test plan started on channel " + std::to_string(message.channel)) &&
                expect(configured_, "the test plan started before the configuration was sent"))
                serve();
            return;
        }
        if (!expect(channel == kTestManagerChannel, "a call on an unknown channel: " + selector))
            return;
        if (selector == "_IDE_initiateSessionWithIdentifier:forClient:atPath:protocolVersion:") {
            const ArchiveNode uuid = argument(message, 0);
            const ArchiveNode* bytes = uuid.find("NS.uuidbytes");
            if (!expect(bytes != nullptr && bytes->text.size() == 16, "a test session without its UUID"))
                return;
            {
                std::lock_guard guard(state_->lock);
                state_->sessionUuid = bytes->text;
            }
            testSession_ = true;
            testChannel_ = message.channel;
            answer(message, ArchiveNode::integerValue(36));
            return;
        }
        if (selector == "_IDE_initiateControlSessionWithProtocolVersion:") {
            answer(message, ArchiveNode::integerValue(36));
            return;
        }
        if (selector == "_IDE_authorizeTestSessionWithProcessID:") {
            const ArchiveNode pid = argument(message, 0);
            if (!expect(pid.kind == ArchiveNode::Integer && pid.integer == kSimRunnerPid,
                        "authorized a process that was not launched"))
                return;
            answer(message, ArchiveNode::boolValue(true));
            if (state_->launch != SimXcTestState::Launch::NeverReady)
                static_cast<void>(::write(shared_->authorized[1], "a", 1));
            return;
        }
        breakSequence("an unknown call: " + selector);
    }

    void replied(const DtxMessage& reply) override
    {
        if (reply.identifier != readyCall_)
            return;
        const ArchiveNode configuration = reply.payload.empty() ? ArchiveNode{} : unarchivedObject(reply.payload);
        std::string expectedSession;
        {
            std::lock_guard guard(state_->lock);
            expectedSession = state_->sessionUuid;
        }
        const std::string fault = configurationFault(configuration, expectedSession);
        configured_ = expect(fault.empty(), fault);
    }

private:
    void serve()
    {
        runner_->setRunning(true);
        serving_ = true;
        if (state_->exitAfter.count() == 0)
            return;
        exitTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
        const auto after = state_->exitAfter;
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(after.count() / 1000);
        when.it_value.tv_nsec = static_cast<long>(after.count() % 1000) * 1000000L;
        ::timerfd_settime(exitTimer_, 0, &when, nullptr);
    }

    std::shared_ptr<TestManagerShared> shared_;
    bool serving_ = false;
    int exitTimer_ = -1;
    bool testSession_ = false;
    bool configured_ = false;
    std::int32_t testChannel_ = 0;
    std::uint32_t readyCall_ = 0;
};

class ProcessControlService final : public SimDtxService {
public:
    ProcessControlService(std::shared_ptr<SimXcTestState> state, std::shared_ptr<SimWdaRunnerState> runner,
                          std::unique_ptr<SimTlsServer> tls)
        : SimDtxService(std::move(state), std::move(runner), std::move(tls), "processcontrol")
    {
    }

protected:
    void call(const DtxMessage& message, const std::string& channel, const std::string& selector) override
    {
        if (!expect(channel == kProcessControlChannel, "a call on an unknown channel: " + selector))
            return;
        if (selector == "processIdentifierForBundleIdentifier:") {
            answer(message, ArchiveNode::integerValue(0)); // not running yet
            return;
        }
        if (selector == "startObservingPid:") {
            answer(message, std::nullopt);
            return;
        }
        if (!expect(selector == "launchSuspendedProcessWithDevicePath:bundleIdentifier:environment:arguments:options:",
                    "an unknown call: " + selector))
            return;
        const ArchiveNode bundleId = argument(message, 1);
        const ArchiveNode environment = argument(message, 2);
        const ArchiveNode* session = entryOf(environment, "XCTestSessionIdentifier");
        const ArchiveNode* bundlePath = entryOf(environment, "XCTestBundlePath");
        const ArchiveNode arguments = argument(message, 3);
        std::string expectedSession;
        {
            std::lock_guard guard(state_->lock);
            expectedSession = state_->sessionUuid;
            state_->launchedBundle = bundleId.text;
            for (const ArchiveNode& item : arguments.items)
                state_->launchArguments.push_back(item.text);
        }
        if (!expect(!expectedSession.empty(), "the runner launched before its test session"))
            return;
        // An empty path, as the bridge sends it, means the runner asks for its configuration.
        const ArchiveNode* file = entryOf(environment, "XCTestConfigurationFilePath");
        if (file != nullptr && !file->text.empty()) {
            if (!readConfigurationFile(file->text, expectedSession))
                return;
        } else if (!expect(session != nullptr && uuidBytes(session->text) == expectedSession,
                           "the launch names another test session") ||
                   !expect(bundlePath != nullptr && bundlePath->text.ends_with("/PlugIns/WebDriverAgentRunner.xctest"),
                           "the launch names no test bundle")) {
            return;
        }
        if (state_->launch == SimXcTestState::Launch::Refused) {
            answer(message, launchRefusal());
            return;
        }
        answer(message, ArchiveNode::integerValue(kSimRunnerPid));
    }

private:
    // The runner reads its configuration from its container's "/tmp" (the launch names it by its
    // full path on the phone); false, with the fault kept, when it is not there or not meant.
    bool readConfigurationFile(const std::string& path, const std::string& session)
    {
        const auto inside = path.rfind("/tmp/");
        std::string bytes;
        if (state_->runnerContainer && inside != std::string::npos) {
            const auto files = state_->runnerContainer->filesSoFar();
            const auto file = files.find(path.substr(inside));
            if (file != files.end())
                bytes = file->second;
        }
        if (!expect(!bytes.empty(), "the launch names a configuration its container does not hold: " + path))
            return false;
        std::string fault;
        try {
            fault = configurationFault(unarchivedObject(bytes), session);
        } catch (const std::exception& error) {
            fault = std::string("an unreadable configuration file: ") + error.what();
        }
        if (!expect(fault.empty(), fault))
            return false;
        std::lock_guard guard(state_->lock);
        state_->configurationFile = bytes;
        return true;
    }
};

} // namespace

void addXcTestServices(SimulatedPhone& phone, std::shared_ptr<SimXcTestState> state,
                       std::shared_ptr<SimWdaRunnerState> runner)
{
    auto shared = std::make_shared<TestManagerShared>();
    phone.services.push_back({kTestManagerServiceName, 49170, true});
    phone.services.push_back({kInstrumentsServiceName, 49171, true});
    phone.serviceBehaviours[kTestManagerServiceName] = [state, runner, shared](std::unique_ptr<SimTlsServer> tls) {
        return std::make_unique<TestManagerService>(state, runner, std::move(tls), shared);
    };
    phone.serviceBehaviours[kInstrumentsServiceName] = [state, runner](std::unique_ptr<SimTlsServer> tls) {
        return std::make_unique<ProcessControlService>(state, runner, std::move(tls));
    };
}

} // namespace tavrin::sim
