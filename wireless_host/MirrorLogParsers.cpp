/*
 * Turns structured log lines into hub messages, device details or diagnostic numbers. Each parser
 * first matches its exact prefix, then checks every field, and gives nothing at the first
 * mismatch, so a partly valid line never yields a partly filled result. The tab-separated kinds
 * share splitTabs and the field checks; the diagnostic line is read number by number.
 */
#include "MirrorLogParsers.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace wireless_host {
namespace {

constexpr std::string_view kDiagPrefix = "IPHONE_MIRROR_VIDEO_DIAG ";
constexpr std::string_view kStatePrefix = "IPHONE_MIRROR_VIDEO_STATE\t";
constexpr std::string_view kGeometryPrefix = "IPHONE_MIRROR_VIDEO_GEOMETRY\t";
constexpr std::string_view kDeviceInfoPrefix = "IPHONE_MIRROR_DEVICE_INFO\t";
constexpr std::size_t kMaxDeviceIdBytes = 63;
constexpr std::size_t kMaxModelBytes = 63;
constexpr std::size_t kMaxOsVersionBytes = 31;
constexpr std::uint32_t kMaxMirrorSize = 16384;

// Keeps empty fields, so the count is the number of tabs plus one: "a\t\tb" gives three fields and
// an empty text gives one. The field counts checked by the callers rely on this. The views point
// into `text` and live no longer than it does.
std::vector<std::string_view> splitTabs(std::string_view text)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = text.find('\t');
        fields.push_back(text.substr(0, tab));
        if (tab == std::string_view::npos)
            return fields;
        text.remove_prefix(tab + 1);
    }
}

// An empty text passes, which lets a device line leave out its model or version; isDeviceId adds
// the test for empty. Control characters and bytes above 0x7E fail.
bool isPrintableAscii(std::string_view text, std::size_t maxBytes)
{
    return text.size() <= maxBytes
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

bool isDeviceId(std::string_view text)
{
    return !text.empty() && isPrintableAscii(text, kMaxDeviceIdBytes);
}

// Decimal digits only, at least one, within 32 bits.
std::optional<std::uint32_t> unsignedNumber(std::string_view text)
{
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone can still be too large: "4294967296" ends here with a range error.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::uint32_t> mirrorSize(std::string_view text)
{
    const auto value = unsignedNumber(text);
    if (!value || *value < 1 || *value > kMaxMirrorSize)
        return std::nullopt;
    return value;
}

std::optional<HubMessageHeader> parseState(std::string_view rest)
{
    const auto fields = splitTabs(rest);
    if (fields.size() != 2 || !isDeviceId(fields[0]))
        return std::nullopt;
    const auto state = unsignedNumber(fields[1]);
    // Three states exist, 0 to 2, and the number travels in the header's flags.
    if (!state || *state > 2)
        return std::nullopt;
    HubMessageHeader header = hub::makeHeader(HubMessageType::MirrorState);
    hub::setText(header.deviceId, fields[0]);
    header.flags = *state;
    return header;
}

std::optional<HubMessageHeader> parseGeometry(std::string_view rest)
{
    const auto fields = splitTabs(rest);
    if (fields.size() != 5 || !isDeviceId(fields[0]))
        return std::nullopt;
    std::uint32_t sizes[4] = {};
    for (int i = 0; i < 4; ++i) {
        const auto size = mirrorSize(fields[i + 1]);
        if (!size)
            return std::nullopt;
        sizes[i] = *size;
    }
    HubMessageHeader header = hub::makeHeader(HubMessageType::MirrorGeometry);
    hub::setText(header.deviceId, fields[0]);
    // The source size travels in the two pitch fields and the output size in width and height.
    // Sizes 1170, 2532, 886, 1920 give pitchY 1170, pitchU 2532, width 886 and height 1920.
    header.pitchY = sizes[0];
    header.pitchU = sizes[1];
    header.width = sizes[2];
    header.height = sizes[3];
    return header;
}

} // namespace

std::optional<std::array<std::int32_t, 7>> parseVideoDiagLine(std::string_view text)
{
    if (text.size() <= 24 || !text.starts_with(kDiagPrefix))
        return std::nullopt;
    std::string_view rest = text.substr(kDiagPrefix.size());
    std::array<std::int32_t, 7> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const char* begin = rest.data();
        const char* end = rest.data() + rest.size();
        // Looks past a single minus sign, so "-5" goes on while "+5", a lone "-" and a second
        // space are refused.
        const char* digits = (begin != end && *begin == '-') ? begin + 1 : begin;
        if (digits == end || *digits < '0' || *digits > '9')
            return std::nullopt;
        const auto [stop, error] = std::from_chars(begin, end, values[i]);
        // A number outside 32 bits refuses the whole line: -2147483648 fits, 2147483648 does not.
        if (error != std::errc())
            return std::nullopt;
        rest.remove_prefix(static_cast<std::size_t>(stop - begin));
        // No separator is required after the seventh number; what follows it is left for the test
        // after the loop, where an eighth number fails.
        if (i + 1 < values.size()) {
            if (!rest.starts_with(' '))
                return std::nullopt;
            rest.remove_prefix(1);
        }
    }
    if (rest.empty() || rest == " ")
        return values;
    return std::nullopt;
}

std::optional<HubMessageHeader> parseMirrorStatusLine(std::string_view text)
{
    // Both prefixes are longer than 25 bytes, so a shorter text cannot match either.
    if (text.size() <= 25)
        return std::nullopt;
    if (text.starts_with(kStatePrefix))
        return parseState(text.substr(kStatePrefix.size()));
    if (text.starts_with(kGeometryPrefix))
        return parseGeometry(text.substr(kGeometryPrefix.size()));
    return std::nullopt;
}

std::optional<DeviceInfo> parseDeviceInfoLine(std::string_view text)
{
    if (!text.starts_with(kDeviceInfoPrefix))
        return std::nullopt;
    const auto fields = splitTabs(text.substr(kDeviceInfoPrefix.size()));
    if (fields.size() != 3 || !isDeviceId(fields[0]) || !isPrintableAscii(fields[1], kMaxModelBytes)
        || !isPrintableAscii(fields[2], kMaxOsVersionBytes))
        return std::nullopt;
    // The fields are copied into strings, so the result does not depend on the log text staying
    // alive.
    return DeviceInfo{std::string(fields[0]), std::string(fields[1]), std::string(fields[2])};
}

} // namespace wireless_host
