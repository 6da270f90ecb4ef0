// Keyed archives: our archives read back by our decoder and by python3's plistlib (from the
// binary form the phone's test services take), and broken archives refused.
#include "wda/KeyedArchive.h"

#include "BridgeErrors.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using bridge::wda::ArchiveNode;
using plist::Value;

const std::string kUuid = std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF\x10\x32\x54\x76\x98\xBA\xDC\xFE", 16);
constexpr char kApplication[] = "/private/var/containers/Bundle/Application/0A1B/WebDriverAgentRunner-Runner.app";

TEST(KeyedArchive, OurArchivesReadBackThroughTheBinaryForm)
{
    ArchiveNode list;
    list.kind = ArchiveNode::Array;
    list.items = {ArchiveNode::stringValue("a"), ArchiveNode::integerValue(-7), ArchiveNode(), ArchiveNode::boolValue(false)};
    ArchiveNode map;
    map.kind = ArchiveNode::Dictionary;
    map.keys = {"list", "中文"};
    map.items = {list, ArchiveNode::url("file:///tmp/x")};
    ArchiveNode configuration = bridge::wda::xctestConfiguration(kApplication, kUuid, "WebDriverAgentRunner");
    configuration.field("environment", map);
    for (const ArchiveNode& root : {list, map, configuration}) {
        const Value archive = plist::parseBinary(plist::serializeBinary(bridge::wda::encodeKeyedArchive(root)));
        const ArchiveNode back = bridge::wda::decodeKeyedArchive(archive);
        if (root.kind == ArchiveNode::Object) {
            // Fields come back in the archive's key order.
            ASSERT_NE(back.find("environment"), nullptr);
            EXPECT_EQ(*back.find("environment"), map);
            EXPECT_EQ(back.find("sessionIdentifier")->find("NS.uuidbytes")->text, kUuid);
            EXPECT_EQ(back.classes, (std::vector<std::string>{"XCTestConfiguration", "NSObject"}));
            EXPECT_EQ(back.keys.size(), configuration.keys.size());
        } else {
            EXPECT_EQ(back, root);
        }
    }
}

TEST(KeyedArchive, PlistlibReadsTheTestConfiguration)
{
    const auto python = tavrin::test::findProgram("python3");
    if (!python)
        GTEST_SKIP() << "python3 is not installed";
    tavrin::test::TempDir folder;
    const auto file = folder / "configuration.bin";
    std::ofstream(file, std::ios::binary) << plist::serializeBinary(
        bridge::wda::encodeKeyedArchive(bridge::wda::xctestConfiguration(kApplication, kUuid, "WebDriverAgentRunner")));
    const std::string script = R"(
import plistlib, sys
a = plistlib.load(open(sys.argv[1], 'rb'))
o = a['$objects']
assert a['$archiver'] == 'NSKeyedArchiver' and o[0] == '$null'
r = o[a['$top']['root'].data]
print(o[r['$class'].data]['$classname'], o[r['productModuleName'].data], r['initializeForUITesting'],
      r['formatVersion'], o[o[r['testBundleURL'].data]['NS.relative'].data],
      o[o[r['sessionIdentifier'].data]['NS.uuidbytes'].data].hex())
)";
    const auto read = tavrin::test::runChildProgram({python->string(), "-c", script, file.string()}, std::chrono::seconds(60));
    ASSERT_EQ(read.exitCode, 0) << read.output;
    EXPECT_EQ(read.output, std::string("XCTestConfiguration WebDriverAgentRunner True 2 file://") + kApplication
                               + "/PlugIns/WebDriverAgentRunner.xctest 0123456789abcdef1032547698badcfe\n");
}

Value uid(std::int64_t index)
{
    Value::DictionaryType reference;
    reference.emplace("CF$UID", Value(index));
    return Value(std::move(reference));
}

Value archiveOf(Value::ArrayType objects, std::int64_t root = 1)
{
    Value::DictionaryType top;
    top.emplace("root", uid(root));
    Value::DictionaryType archive;
    archive.emplace("$archiver", Value("NSKeyedArchiver"));
    archive.emplace("$top", Value(std::move(top)));
    archive.emplace("$objects", Value(std::move(objects)));
    return Value(std::move(archive));
}

Value arrayObject(Value::ArrayType references, std::int64_t classIndex)
{
    Value::DictionaryType entry;
    entry.emplace("NS.objects", Value(std::move(references)));
    entry.emplace("$class", uid(classIndex));
    return Value(std::move(entry));
}

Value arrayClass()
{
    Value::DictionaryType entry;
    entry.emplace("$classname", Value("NSArray"));
    entry.emplace("$classes", Value(Value::ArrayType{Value("NSArray"), Value("NSObject")}));
    return Value(std::move(entry));
}

TEST(KeyedArchive, BrokenArchivesAreRefused)
{
    // Seventy arrays, each holding the next.
    Value::ArrayType deep{Value("$null"), arrayClass()};
    for (int i = 2; i <= 71; ++i)
        deep.push_back(arrayObject({uid(i + 1)}, 1));
    deep.push_back(Value("leaf"));
    Value::ArrayType shallow = deep;
    shallow[60] = Value("leaf");
    const Value cases[] = {
        Value(Value::DictionaryType{}),
        archiveOf({Value("$null")}, 5),
        archiveOf({Value("$null"), arrayObject({uid(1)}, 2), arrayClass()}),
        archiveOf({Value("$null"), arrayObject({uid(9)}, 2), arrayClass()}),
        archiveOf({Value("$null"), arrayObject({}, 7)}),
        archiveOf({Value("$null"), arrayObject({}, 0)}),
        archiveOf(deep, 2),
    };
    EXPECT_NO_THROW(bridge::wda::decodeKeyedArchive(archiveOf(shallow, 2))) << "58 levels are fine";
    for (const Value& archive : cases) {
        try {
            bridge::wda::decodeKeyedArchive(archive);
            ADD_FAILURE() << "accepted " << plist::serialize(archive).substr(0, 300);
        } catch (const bridge::BridgeFailure& failure) {
            EXPECT_EQ(failure.typeName(), "KeyedArchiveError") << failure.what();
        }
    }
}

} // namespace
