#pragma once
// The XCTest start over lockdown (phones up to iOS 16): two testmanagerd connections (the test
// session, named by its UUID, and the control session), the instruments' process control that
// launches the runner with the test session's environment, and the runner's ready calls answered
// with its XCTestConfiguration before the test plan starts. The run lasts as long as the runner.
#include "wda/DtxConnection.h"
#include "wda/XcTestStarter.h"

#include <memory>
#include <string>

namespace bridge::wda {

inline constexpr char kTestManagerService[] = "com.apple.testmanagerd.lockdown.secure";
inline constexpr char kInstrumentsService[] = "com.apple.instruments.remoteserver.DVTSecureSocketProxy";
inline constexpr char kTestManagerChannel[] =
    "dtxproxy:XCTestManager_IDEInterface:XCTestManager_DaemonConnectionInterface";
inline constexpr char kProcessControlChannel[] = "com.apple.instruments.server.services.processcontrol";
// The testmanagerd protocol version the host speaks.
inline constexpr std::int64_t kTestManagerProtocolVersion = 36;

// Where the runner lives on the phone and what its test bundle is called.
struct RunnerApplication {
    std::string bundleId;
    std::string path;       // the installed ".app" folder
    std::string moduleName; // the test bundle's name: the executable without "-Runner"
};

// From the installation proxy's record of the runner; fails "XcTestError" without a path.
RunnerApplication runnerApplicationOf(const std::string& bundleId, const plist::Value& record);

// The runner's process id in process control's answer to the launch; fails "XcTestError" when the
// answer is no positive number.
std::int64_t launchedPid(const DtxMessage& reply);

class LockdownXcTestRun final : public XcTestRun {
public:
    LockdownXcTestRun(std::unique_ptr<DtxConnection> testSession, std::unique_ptr<DtxConnection> control,
                      std::unique_ptr<DtxConnection> processControl, ArchiveNode configuration);
    ~LockdownXcTestRun() override;

    // Answers the runner's calls on the test session and starts the test plan once it is ready;
    // returns when the runner ends its test plan or its test session closes.
    asio::awaitable<void> run() override;

private:
    std::unique_ptr<DtxConnection> testSession_;
    std::unique_ptr<DtxConnection> control_;
    std::unique_ptr<DtxConnection> processControl_;
    ArchiveNode configuration_;
};

// Opens the sessions and launches the runner; the returned run then serves it.
XcTestStarter lockdownXcTestStarter();

} // namespace bridge::wda
