// The binary property-list reader: documents written by libplist's plistutil read back as the
// XML they came from, UIDs and the forms usbmux clients send, and malformed documents refused.
#include "PlistBuilders.h"

#include "device/Base64.h"
#include "device/PropertyList.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using plist::Value;

std::string binaryDocument(const std::string& objects, const std::string& offsets, int objectCount, std::uint64_t tableOffset,
                           int top = 0)
{
    std::string document = "bplist00" + objects + offsets + std::string(6, '\0') + std::string("\x01\x01", 2);
    for (const std::uint64_t field : {std::uint64_t(objectCount), std::uint64_t(top), tableOffset})
        for (int shift = 56; shift >= 0; shift -= 8)
            document.push_back(static_cast<char>((field >> shift) & 0xFF));
    return document;
}

TEST(BinaryPropertyList, ReadsWhatPlistutilWrites)
{
    const auto plistutil = tavrin::test::findProgram("plistutil");
    if (!plistutil)
        GTEST_SKIP() << "plistutil is not installed";
    tavrin::test::TempDir dir;
    Value sample = tavrin::test::samplePlist();
    sample.dictionary().emplace("Blob", Value::data(plist::encodeBase64(std::string("\x00\x01\xFE\xFF pair", 9))));
    std::ofstream(dir / "in.xml") << plist::serialize(sample);
    const auto result = tavrin::test::runChildProgram(
        {plistutil->string(), "-i", (dir / "in.xml").string(), "-o", (dir / "out.bin").string(), "-f", "bin"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::ifstream in(dir / "out.bin", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().substr(0, 8), "bplist00");
    EXPECT_EQ(plist::parseAny(bytes.str()), sample);
}

TEST(BinaryPropertyList, ReadsUidsAsCfUidDictionaries)
{
    // [UID 5]
    const std::string document = binaryDocument(std::string("\xA1\x01\x80\x05", 4), std::string("\x08\x0A", 2), 2, 12);
    const Value value = plist::parseBinary(document);
    ASSERT_EQ(value.kind(), Value::Array);
    EXPECT_EQ(value.array().at(0).find("CF$UID")->integer(), 5);
}

TEST(BinaryPropertyList, RefusesMalformedDocuments)
{
    const std::pair<const char*, std::string> cases[] = {
        {"short", "bplist00"},
        {"not binary", std::string(48, 'x')},
        // An array holding itself.
        {"cycle", binaryDocument(std::string("\xA1\x00", 2), std::string("\x08", 1), 1, 10)},
        // An offset past the object area.
        {"offset", binaryDocument(std::string("\x09", 1), std::string("\x7F", 1), 1, 9)},
        // A string longer than the document.
        {"length", binaryDocument(std::string("\x5F\x10\xFF", 3), std::string("\x08", 1), 1, 11)},
        // Top object out of range.
        {"top", binaryDocument(std::string("\x09", 1), std::string("\x08", 1), 1, 9, 3)},
        // A dictionary key that is not a string.
        {"key", binaryDocument(std::string("\xD1\x01\x01\x10\x01", 5), std::string("\x08\x0B", 2), 2, 13)},
    };
    for (const auto& [name, document] : cases)
        EXPECT_THROW(plist::parseBinary(document), plist::ParseError) << name;
}

TEST(BinaryPropertyList, RefusesReferencesPastTheObjectsAndExponentialSharing)
{
    // An array naming object 5 of 1.
    EXPECT_THROW(plist::parseBinary(binaryDocument(std::string("\xA1\x05", 2), std::string("\x08", 1), 1, 10)),
                 plist::ParseError);
    // Forty arrays, each holding the next one twice: 2^40 values from a hundred-odd bytes.
    std::string objects;
    std::string offsets;
    constexpr int kArrays = 40;
    for (int i = 0; i < kArrays; ++i) {
        offsets.push_back(static_cast<char>(8 + objects.size()));
        objects += std::string("\xA2", 1) + static_cast<char>(i + 1) + static_cast<char>(i + 1);
    }
    offsets.push_back(static_cast<char>(8 + objects.size()));
    objects += std::string("\x09", 1);
    const std::string document = binaryDocument(objects, offsets, kArrays + 1, 8 + objects.size());
    EXPECT_THROW(plist::parseBinary(document), plist::ParseError);
}

TEST(Base64, RoundTripsEveryLength)
{
    std::string bytes;
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(plist::decodeBase64(plist::encodeBase64(bytes)), bytes);
        bytes.push_back(static_cast<char>(i * 37));
    }
    EXPECT_EQ(plist::encodeBase64("pair"), "cGFpcg==");
    EXPECT_EQ(plist::decodeBase64("cGFp\ncg=="), "pair");
    EXPECT_FALSE(plist::decodeBase64("cG*p"));
}

} // namespace
