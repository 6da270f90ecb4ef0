#pragma once
// The installer's two kinds of work: the unattended first-run preparation of one phone, which
// reports its stages to the workbench over the run's pipe, and the apply step (the access rule
// written, udev told), which needs administrator rights and asks for them when it lacks them.
#include "DriverSettings.h"

#include <functional>
#include <string>
#include <string_view>

namespace driver {

enum class ApplyOutcome { Applied, RuleFailed, UdevFailed, ConsentRefused, Cancelled };

struct ApplyResult {
    ApplyOutcome outcome = ApplyOutcome::Applied;
    int code = 0; // RuleFailed: the errno
};

// Writes the rule and has udev apply it, through the elevation helper when this process lacks
// the rights. `cancelled` is asked while anything is waited for.
ApplyResult applyAccessRule(const DriverSettings& settings, const std::function<bool()>& cancelled);

// The elevated half of applyAccessRule, run as "--apply-access-rule <rules folder> <udevadm>".
// Exit codes: 0 applied, elevatedRuleFailed + the errno on standard error, elevatedUdevFailed.
inline constexpr int elevatedRuleFailed = 20;
inline constexpr int elevatedUdevFailed = 21;
int runElevatedApply(const DriverSettings& settings);

// "--first-run-pipe <nonce> prepare <serial>": connects to the workbench's pipe and prepares the
// phone. The exit code is 0 once a final stage was reported, 2 when the pipe could not be reached.
int runFirstRun(std::string_view nonce, std::string_view serial, const DriverSettings& settings);

} // namespace driver
