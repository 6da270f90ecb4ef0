// These tests replay thousands of short stream sessions; their log lines are not under test
// here (QuickTimeSessionLogTest reads them back), so they go nowhere instead of filling the
// shared temporary log. Set before main, so before anything logs.
#include "platform/environment.h"

namespace {

const bool kQuietLog = [] {
    platform::env::set("TAVRIN_LOG_FILE", "/dev/null");
    return true;
}();

} // namespace
