// TXT records through the library's exported functions.
#include "DnsSdApi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Record {
    Record() { TXTRecordCreate(&ref, 0, nullptr); }
    ~Record() { TXTRecordDeallocate(&ref); }
    DNSServiceErrorType set(const char* key, const std::string& value)
    {
        return TXTRecordSetValue(&ref, key, static_cast<uint8_t>(value.size()), value.empty() ? nullptr : value.data());
    }
    std::string bytes() const
    {
        const auto* data = static_cast<const char*>(TXTRecordGetBytesPtr(&ref));
        return data == nullptr ? std::string() : std::string(data, TXTRecordGetLength(&ref));
    }
    TXTRecordRef ref{};
};

std::string entry(const std::string& text)
{
    return std::string(1, static_cast<char>(text.size())) + text;
}

TEST(TxtRecordTest, ANewRecordHasNoBytes)
{
    Record record;
    EXPECT_EQ(TXTRecordGetBytesPtr(&record.ref), nullptr);
    EXPECT_EQ(TXTRecordGetLength(&record.ref), 0);
    // The reference holds its data in the first 8 bytes and zeros in the next 8.
    EXPECT_EQ(std::string(record.ref.PrivateData + 8, 8), std::string(8, '\0'));
}

TEST(TxtRecordTest, RefusedArgumentsAreBadParam)
{
    Record record;
    const char value[] = "x";
    struct Case {
        const char* what;
        TXTRecordRef* ref;
        const char* key;
        uint8_t size;
        const void* value;
    } cases[] = {
        {"a null record", nullptr, "k", 1, value},
        {"a null key", &record.ref, nullptr, 1, value},
        {"an empty key", &record.ref, "", 1, value},
        {"a key containing =", &record.ref, "a=b", 1, value},
        {"a size with a null value", &record.ref, "k", 1, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TXTRecordSetValue(c.ref, c.key, c.size, c.value), kDNSServiceErr_BadParam) << c.what;
    EXPECT_EQ(record.bytes(), "") << "a refusal changes nothing";
}

TEST(TxtRecordTest, EntriesKeepTheirPositionsAndBareKeys)
{
    Record record;
    ASSERT_EQ(record.set("a", "1"), kDNSServiceErr_NoError);
    ASSERT_EQ(record.set("flag", ""), kDNSServiceErr_NoError);
    ASSERT_EQ(record.set("b", "2"), kDNSServiceErr_NoError);
    ASSERT_EQ(record.set("a", "three"), kDNSServiceErr_NoError);
    ASSERT_EQ(record.set("A", "4"), kDNSServiceErr_NoError) << "keys are compared case by case";
    EXPECT_EQ(record.bytes(), entry("a=three") + entry("flag") + entry("b=2") + entry("A=4"));
}

TEST(TxtRecordTest, AnEntryOf256BytesIsRefusedUntilReplaced)
{
    struct Case {
        std::size_t valueSize;
        DNSServiceErrorType expected;
    } cases[] = {{248, kDNSServiceErr_NoError}, {249, kDNSServiceErr_BadParam}};
    for (const auto& c : cases) {
        Record record;
        ASSERT_EQ(record.set("first", "1"), kDNSServiceErr_NoError);
        EXPECT_EQ(record.set("sixkey", std::string(c.valueSize, 'v')), c.expected) << c.valueSize;
        if (c.expected == kDNSServiceErr_NoError) {
            EXPECT_EQ(record.bytes().size(), 1 + 7 + 1u + 255);
        }
    }

    Record record;
    ASSERT_EQ(record.set("first", "1"), kDNSServiceErr_NoError);
    const std::string before = record.bytes();
    ASSERT_EQ(record.set("sixkey", std::string(249, 'v')), kDNSServiceErr_BadParam);
    EXPECT_EQ(record.bytes(), before) << "the refused value leaves the bytes as they were";
    // The refused value stays in the entries, so every later change fails (and says so) ...
    EXPECT_EQ(record.set("later", "x"), kDNSServiceErr_BadParam);
    EXPECT_EQ(record.bytes(), before);
    // ... until the entry is replaced; then the record recovers, with every entry in its place.
    EXPECT_EQ(record.set("sixkey", "ok"), kDNSServiceErr_NoError);
    EXPECT_EQ(record.bytes(), entry("first=1") + entry("sixkey=ok") + entry("later=x"));
}

TEST(TxtRecordTest, TheRecordStopsAt65535Bytes)
{
    Record record;
    DNSServiceErrorType last = kDNSServiceErr_NoError;
    int accepted = 0;
    for (int i = 0; i < 300 && last == kDNSServiceErr_NoError; ++i) {
        last = record.set(("k" + std::to_string(1000 + i)).c_str(), std::string(249, 'v'));
        accepted += last == kDNSServiceErr_NoError;
    }
    EXPECT_EQ(last, kDNSServiceErr_BadParam);
    EXPECT_EQ(accepted, 65535 / 256);
    EXPECT_LE(TXTRecordGetLength(&record.ref), 65535);
}

TEST(TxtRecordTest, DeallocatingClearsTheReference)
{
    TXTRecordRef ref;
    TXTRecordCreate(&ref, 0, nullptr);
    ASSERT_EQ(TXTRecordSetValue(&ref, "k", 1, "v"), kDNSServiceErr_NoError);
    TXTRecordDeallocate(&ref);
    EXPECT_EQ(std::string(ref.PrivateData, 16), std::string(16, '\0'));
    EXPECT_EQ(TXTRecordGetLength(&ref), 0);
}

} // namespace
