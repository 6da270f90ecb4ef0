#include "BridgeCommandLine.h"

#include <asio/ip/address.hpp>

#include <algorithm>
#include <array>
#include <charconv>

namespace bridge {
namespace {

enum class OptionKind { Flag, Value };

struct OptionEntry {
    std::string_view name;
    OptionKind kind;
    std::string_view metavar;
    std::string_view help;
};

constexpr std::array<OptionEntry, 13> Options{{
    {"--rate-hz", OptionKind::Value, "RATE_HZ", ""},
    {"--udid", OptionKind::Value, "UDID", ""},
    {"--usb", OptionKind::Flag, "", "仅连接物理 USB 设备（默认）"},
    {"--wireless", OptionKind::Flag, "", "仅连接已通过 usbmux 配对的无线设备"},
    {"--airplay-peer", OptionKind::Value, "IP", "将无线控制限定到已核对的投屏网络端点"},
    {"--resolve-airplay-peer", OptionKind::Value, "IP", "核对正在投屏的网络端点及已有配对记录"},
    {"--ddi-dir", OptionKind::Value, "DDI_DIR", "仅在未挂载镜像时使用此本地 Personalized DDI 目录"},
    {"--enable-wifi-sync", OptionKind::Flag, "", "通过 USB 为指定设备启用 Apple Wi-Fi 同步"},
    {"--check-runtime", OptionKind::Flag, "", "验证反控运行时依赖，不连接设备"},
    {"--observe-orientation", OptionKind::Flag, "", "只读查询镜像设备的系统界面方向，不启动反控或开发者服务"},
    {"--check-setup", OptionKind::Flag, "", "检查指定设备的信任、开发者模式及无线控制设置"},
    {"--request-trust", OptionKind::Flag, "", "检查设置时主动请求 iPhone 显示“信任此电脑”提示"},
    {"--projection-active", OptionKind::Flag, "", "投屏时只读探测 Lockdown；通道断开时交由镜像 USB 通道恢复"},
}};

const OptionEntry* findOption(std::string_view name)
{
    const auto found = std::find_if(Options.begin(), Options.end(), [&](const OptionEntry& entry) { return entry.name == name; });
    return found == Options.end() ? nullptr : &*found;
}

// A following word that looks like another option is not taken as a value; a negative number is.
bool looksLikeOption(std::string_view word)
{
    if (word.size() < 2 || word[0] != '-')
        return false;
    return !std::all_of(word.begin() + 1, word.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

std::int64_t parseRate(std::string_view text)
{
    std::string_view digits = text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.remove_suffix(1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw UsageError("argument --rate-hz: invalid int value: '" + std::string(text) + "'");
    return value;
}

void assign(BridgeOptions& options, std::string_view name, const std::string& value)
{
    if (name == "--rate-hz")
        options.rateHz = parseRate(value);
    else if (name == "--udid")
        options.udid = value;
    else if (name == "--airplay-peer")
        options.airplayPeer = value;
    else if (name == "--resolve-airplay-peer")
        options.resolveAirplayPeer = value;
    else if (name == "--ddi-dir")
        options.ddiDir = value;
}

void setFlag(BridgeOptions& options, std::string_view name)
{
    if (name == "--usb")
        options.usb = true;
    else if (name == "--wireless")
        options.wireless = true;
    else if (name == "--enable-wifi-sync")
        options.enableWifiSync = true;
    else if (name == "--check-runtime")
        options.checkRuntime = true;
    else if (name == "--observe-orientation")
        options.observeOrientation = true;
    else if (name == "--check-setup")
        options.checkSetup = true;
    else if (name == "--request-trust")
        options.requestTrust = true;
    else if (name == "--projection-active")
        options.projectionActive = true;
}

bool isNumericAddress(const std::string& text)
{
    std::error_code error;
    asio::ip::make_address(text, error);
    return !error;
}

} // namespace

std::string_view transportName(Transport transport)
{
    return transport == Transport::Wireless ? "wireless" : "usb";
}

BridgeOptions parseBridgeOptions(const std::vector<std::string>& arguments)
{
    BridgeOptions options;
    std::vector<std::string> unrecognized;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& word = arguments[index];
        if (word == "-h" || word == "--help") {
            options.help = true;
            continue;
        }
        const std::size_t equals = word.find('=');
        const std::string_view name = word.starts_with("--") && equals != std::string::npos
            ? std::string_view(word).substr(0, equals)
            : std::string_view(word);
        const OptionEntry* entry = findOption(name);
        if (entry == nullptr) {
            unrecognized.push_back(word);
            continue;
        }
        if (entry->kind == OptionKind::Flag) {
            if (equals != std::string::npos)
                throw UsageError("argument " + std::string(entry->name) + ": ignored explicit argument '"
                                 + word.substr(equals + 1) + "'");
            setFlag(options, entry->name);
            continue;
        }
        if (equals != std::string::npos) {
            assign(options, entry->name, word.substr(equals + 1));
            continue;
        }
        if (index + 1 >= arguments.size() || looksLikeOption(arguments[index + 1]))
            throw UsageError("argument " + std::string(entry->name) + ": expected one argument");
        assign(options, entry->name, arguments[++index]);
    }
    if (!unrecognized.empty()) {
        std::string joined;
        for (const std::string& word : unrecognized)
            joined += (joined.empty() ? "" : " ") + word;
        throw UsageError("unrecognized arguments: " + joined);
    }
    if (options.usb && options.wireless)
        throw UsageError("argument --wireless: not allowed with argument --usb");
    return options;
}

BridgeMode chooseBridgeMode(const BridgeOptions& options)
{
    if (options.help)
        return BridgeMode::Help;
    for (const auto* peer : {&options.resolveAirplayPeer, &options.airplayPeer}) {
        if (*peer && !isNumericAddress(**peer))
            throw UsageError("AirPlay peer must be a numeric IP address");
    }
    if (options.airplayPeer && (!options.wireless || !options.udid))
        throw UsageError("--airplay-peer requires --wireless and --udid");
    if (options.resolveAirplayPeer)
        return BridgeMode::ResolveAirplayPeer;
    if (options.observeOrientation) {
        if (options.wireless || !options.udid)
            throw UsageError("--observe-orientation requires --usb and --udid");
        return BridgeMode::ObserveOrientation;
    }
    if (options.checkSetup) {
        if (!options.udid)
            throw UsageError("--check-setup requires --udid");
        if (options.requestTrust && options.wireless)
            throw UsageError("--request-trust requires --usb");
        if (options.projectionActive && options.wireless)
            throw UsageError("--projection-active requires --usb");
        if (options.projectionActive && options.requestTrust)
            throw UsageError("--projection-active cannot be combined with --request-trust");
        return BridgeMode::CheckSetup;
    }
    if (options.requestTrust)
        throw UsageError("--request-trust requires --check-setup");
    if (options.projectionActive)
        throw UsageError("--projection-active requires --check-setup");
    if (options.checkRuntime)
        return BridgeMode::CheckRuntime;
    if (options.enableWifiSync) {
        if (!options.udid)
            throw UsageError("--enable-wifi-sync requires --udid");
        return BridgeMode::EnableWifiSync;
    }
    return BridgeMode::Session;
}

std::string bridgeUsageLine()
{
    std::string line = "usage: UsbTouchBridge [-h]";
    for (const OptionEntry& entry : Options) {
        line += " [" + std::string(entry.name);
        if (entry.kind == OptionKind::Value)
            line += " " + std::string(entry.metavar);
        line += "]";
    }
    return line + "\n";
}

std::string bridgeHelpText()
{
    std::string text = bridgeUsageLine() + "\noptions:\n  -h, --help\n";
    for (const OptionEntry& entry : Options) {
        text += "  " + std::string(entry.name);
        if (entry.kind == OptionKind::Value)
            text += " " + std::string(entry.metavar);
        text += "\n";
        if (!entry.help.empty())
            text += "      " + std::string(entry.help) + "\n";
    }
    return text;
}

} // namespace bridge
