// Sequences of TXTRecordSetValue: every accepted state serializes to a well-formed record no
// longer than 65535 bytes, and a refused value leaves the bytes as they were.
#include "TxtRecordData.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    dnssd::TxtRecordData record;
    std::size_t at = 0;
    while (at + 2 <= size) {
        const std::size_t keyLength = 1 + data[at] % 8;
        const std::size_t valueLength = data[at + 1];
        at += 2;
        if (at + keyLength > size)
            break;
        std::string key(reinterpret_cast<const char*>(data + at), keyLength);
        at += keyLength;
        const std::size_t available = std::min(valueLength, size - at);
        const std::string value(reinterpret_cast<const char*>(data + at), available);
        at += available;
        if (key.find('=') != std::string::npos)
            continue; // refused before it reaches the record
        const auto before = record.bytes();
        const auto result = record.setValue(key, value);
        const auto& bytes = record.bytes();
        if (result != dnssd::TxtRecordData::Result::Ok && bytes != before)
            std::abort();
        if (bytes.size() > 65535)
            std::abort();
        for (std::size_t i = 0; i < bytes.size(); i += 1 + bytes[i]) {
            if (bytes[i] == 0 || i + 1 + bytes[i] > bytes.size())
                std::abort();
        }
    }
    return 0;
}
