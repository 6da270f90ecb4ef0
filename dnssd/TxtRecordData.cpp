#include "TxtRecordData.h"

namespace dnssd {
namespace {

constexpr std::size_t kMaxEntry = 255;
constexpr std::size_t kMaxRecord = 65535;

} // namespace

TxtRecordData::Result TxtRecordData::setValue(std::string_view key, std::string_view value)
{
    setTxtEntry(entries_, key, value);
    return serialize();
}

TxtRecordData::Result TxtRecordData::serialize()
{
    std::vector<std::uint8_t> out;
    for (const auto& [key, value] : entries_) {
        const std::size_t length = key.size() + (value.empty() ? 0 : 1 + value.size());
        if (length > kMaxEntry || out.size() + 1 + length > kMaxRecord)
            return Result::TooLong;
        out.push_back(static_cast<std::uint8_t>(length));
        out.insert(out.end(), key.begin(), key.end());
        if (!value.empty()) {
            out.push_back('=');
            out.insert(out.end(), value.begin(), value.end());
        }
    }
    bytes_ = std::move(out);
    return Result::Ok;
}

} // namespace dnssd
