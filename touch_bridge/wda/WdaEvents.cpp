#include "wda/WdaEvents.h"

#include "protocol/BridgeInputFrames.h"

namespace bridge::wda {

using OrderedJson = nlohmann::ordered_json;

OrderedJson startingStatus()
{
    return {{"event", "status"}, {"code", "wda_starting"}, {"message", "正在通过 USB 启动该手机的 WDA 测试服务…"}};
}

OrderedJson readyEvent(const std::string& udid)
{
    return {{"event", "ready"},   {"protocol", 2},   {"generation", 1}, {"transport", "usb"},
            {"backend", "wda"},   {"gateOpen", true}, {"udid", udid},
            {"capabilities", OrderedJson::array({std::string(ClipboardSchema)})}};
}

OrderedJson staleInputWarning()
{
    return {{"event", "warning"}, {"code", "wda_input_stale"}, {"message", "已丢弃积压的 WDA 手势。"}};
}

OrderedJson clipboardResult(const std::string& requestId, bool success)
{
    OrderedJson result{{"event", "clipboard_result"}, {"requestId", requestId}, {"generation", 1}, {"success", success}};
    if (!success)
        result["code"] = "WDA_TEXT_FAILED";
    return result;
}

} // namespace bridge::wda
