// The image cache on the local file system: the two digests against git and sha256sum, the
// operator's bundle check, metadata and pointer reading, publication, and rejection records.
#include "sim/ddi_server/DdiTestBed.h"

#include "BridgeErrors.h"
#include "ddi/DdiCache.h"
#include "ddi/DdiDigests.h"
#include "ddi/DdiFiles.h"
#include "ddi/DdiRejection.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <random>

namespace {
namespace fs = std::filesystem;
using namespace bridge::ddi;
using tavrin::test::findProgram;
using tavrin::test::runChildProgram;

std::string firstWord(const std::string& text)
{
    return text.substr(0, text.find_first_of(" \n\t"));
}

void writeBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(DdiDigestsTest, AgreeWithGitAndSha256sum)
{
    const auto git = findProgram("git");
    const auto sha256sum = findProgram("sha256sum");
    if (!git || !sha256sum)
        GTEST_SKIP() << "git and sha256sum are the independent digests";
    tavrin::test::TempDir temp;
    std::mt19937 random(7);
    for (const std::size_t size : {0u, 1u, 131071u, 131072u, 131073u, 300000u}) {
        SCOPED_TRACE(size);
        std::string bytes(size, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        const fs::path file = temp / ("file-" + std::to_string(size));
        writeBytes(file, bytes);
        const auto blob = runChildProgram({git->string(), "hash-object", "--no-filters", file.string()});
        const auto sum = runChildProgram({sha256sum->string(), file.string()});
        ASSERT_EQ(blob.exitCode, 0) << blob.output;
        EXPECT_EQ(gitBlobSha1File(file, static_cast<std::int64_t>(size)), firstWord(blob.output));
        EXPECT_EQ(sha256File(file), firstWord(sum.output));
    }
    // The header carries the size the caller expects, not the size on disk.
    writeBytes(temp / "short", "abc");
    EXPECT_NE(gitBlobSha1File(temp / "short", 4), gitBlobSha1File(temp / "short", 3));
}

TEST(DdiDigestsTest, PlistutilReadsTheManifestFixture)
{
    const auto plistutil = findProgram("plistutil");
    if (!plistutil)
        GTEST_SKIP() << "plistutil is the independent property-list reader";
    tavrin::test::DdiTestBed bed(1000);
    const fs::path converted = bed.folder() / "manifest.xml";
    const auto result = runChildProgram({plistutil->string(), "-i", bed.fixture("BuildManifest.plist").string(), "-o",
                                         converted.string(), "-f", "xml"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(manifestBuildVersion(bed.fixture("BuildManifest.plist")), "27A5228h");
    EXPECT_EQ(manifestBuildVersion(converted), "27A5228h");
}

std::string localBundleFailure(const fs::path& directory)
{
    try {
        localPersonalizedDdiBundle(directory);
        return "";
    } catch (const bridge::BridgePrerequisiteError& failure) {
        EXPECT_EQ(failure.code(), "developer_image_bundle_invalid");
        return failure.what();
    }
}

TEST(DdiLocalBundleTest, OperatorBundleChecks)
{
    tavrin::test::DdiTestBed bed(1000);
    const auto makeDirectory = [&](const std::string& name) {
        const fs::path directory = bed.folder() / name;
        fs::create_directories(directory);
        fs::copy_file(bed.fixture("Image.dmg"), directory / "Image.dmg");
        fs::copy_file(bed.fixture("BuildManifest.plist"), directory / "BuildManifest.plist");
        return directory;
    };
    const fs::path alternate = makeDirectory("alternate");
    writeBytes(alternate / "Image.dmg.trustcache", "trust");
    const auto paths = localPersonalizedDdiBundle(alternate);
    EXPECT_EQ(paths[2], alternate / "Image.dmg.trustcache");

    const fs::path emptyImage = makeDirectory("empty");
    writeBytes(emptyImage / "Image.dmg", "");
    EXPECT_EQ(localBundleFailure(emptyImage),
              "The supplied Personalized DDI directory is missing non-empty files: Image.dmg, Image.trustcache");
    EXPECT_EQ(localBundleFailure(bed.folder() / "absent"), "The supplied Personalized DDI directory does not exist.");
    const fs::path badManifest = makeDirectory("bad");
    writeBytes(badManifest / "Image.trustcache", "trust");
    writeBytes(badManifest / "BuildManifest.plist", "<plist><dict>");
    EXPECT_EQ(localBundleFailure(badManifest), "The supplied Personalized DDI BuildManifest.plist is invalid.");
    writeBytes(badManifest / "BuildManifest.plist", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    EXPECT_EQ(localBundleFailure(badManifest), "The supplied Personalized DDI BuildManifest.plist has no build version.");
}

// A cache with one published bundle of the test bed's fixture.
class DdiCacheTest : public ::testing::Test {
protected:
    DdiCacheTest() : bed(5000), cache(bed.cacheDirectory(), "27A5228h") {}

    fs::path stage(const std::string& name)
    {
        const fs::path staging = bed.folder() / name;
        fs::create_directories(staging);
        for (const auto& asset : bed.assets())
            fs::copy_file(bed.fixture(asset.local_name), staging / asset.local_name);
        cache.writeMetadata(staging, bed.assets());
        return staging;
    }

    DdiBundlePaths publishFixture(const std::string& name = "staging")
    {
        fs::create_directories(bed.cacheDirectory());
        return cache.publish(stage(name), [] {});
    }

    std::string pointer() const { return readSmallFile(bed.cacheDirectory() / kPointerFileName, 4096); }

    tavrin::test::DdiTestBed bed;
    DdiCache cache;
};

TEST_F(DdiCacheTest, PublishingTheSameBundleAgainReusesItsSnapshot)
{
    const auto first = publishFixture("one");
    ASSERT_EQ(cache.validBundle(), first);
    const std::string name = first[0].parent_path().filename().string();
    EXPECT_EQ(name, sha256File(first[0].parent_path() / kMetadataFileName));
    const auto written = fs::last_write_time(first[0]);
    const auto second = publishFixture("two");
    EXPECT_EQ(second, first);
    EXPECT_EQ(fs::last_write_time(first[0]), written);
    EXPECT_EQ(nlohmann::json::parse(pointer())["directory"], name);
    EXPECT_TRUE(fs::exists(bed.folder() / "two")) << "the caller discards the duplicate staging copy";
}

TEST_F(DdiCacheTest, ABrokenSnapshotOfTheSameNameGetsARandomSuffix)
{
    const fs::path staging = stage("staging");
    const std::string name = sha256File(staging / kMetadataFileName);
    fs::create_directories(bed.cacheDirectory() / "bundles" / name);
    writeBytes(bed.cacheDirectory() / "bundles" / name / "Image.dmg", "torn");
    const auto paths = cache.publish(staging, [] {});
    const std::string published = paths[0].parent_path().filename().string();
    EXPECT_EQ(published.size(), 97u);
    EXPECT_TRUE(published.starts_with(name + "-"));
    EXPECT_EQ(cache.validBundle(), paths);
}

TEST_F(DdiCacheTest, ACancelBeforeThePointerLeavesThePreviousPointer)
{
    publishFixture("one");
    const std::string before = pointer();
    auto assets = bed.assets();
    const fs::path staging = bed.folder() / "other";
    fs::create_directories(staging);
    for (const auto& asset : assets)
        fs::copy_file(bed.fixture(asset.local_name), staging / asset.local_name);
    cache.writeMetadata(staging, assets);
    int checks = 0;
    EXPECT_THROW(cache.publish(staging, [&checks] {
        if (++checks == 2)
            throw bridge::BridgePrerequisiteError("developer_image_download_cancelled", "cancelled");
    }), bridge::BridgePrerequisiteError);
    EXPECT_EQ(pointer(), before);
    for (const auto& entry : fs::directory_iterator(bed.cacheDirectory()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".ddi-current-")) << entry.path();
}

TEST_F(DdiCacheTest, PointerAndMetadataThatDoNotHoldAreIgnored)
{
    const auto published = publishFixture();
    const std::string name = published[0].parent_path().filename().string();
    const fs::path pointerFile = bed.cacheDirectory() / kPointerFileName;
    struct PointerCase {
        const char* name;
        std::string text;
    } pointers[] = {
        {"parent folder", R"({"directory": ".."})"},
        {"63 characters", nlohmann::json{{"directory", name.substr(1)}}.dump()},
        {"capital letters", nlohmann::json{{"directory", std::string(64, 'A')}}.dump()},
        {"not JSON", "{"},
        {"not text", R"({"directory": 7})"},
    };
    for (const auto& c : pointers) {
        SCOPED_TRACE(c.name);
        writeBytes(pointerFile, c.text);
        EXPECT_EQ(DdiCache::contentRoot(bed.cacheDirectory()), bed.cacheDirectory());
        EXPECT_FALSE(cache.validBundle()) << "the flat layout holds no bundle";
    }
    writeBytes(pointerFile, nlohmann::json{{"directory", name}}.dump());
    ASSERT_TRUE(cache.validBundle());

    const fs::path metadataFile = published[0].parent_path() / kMetadataFileName;
    const std::string good = readSmallFile(metadataFile, 1 << 20);
    struct MetadataCase {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    } metadata[] = {
        {"sha256 null", [](nlohmann::json& m) { m["assets"][0]["sha256"] = nullptr; }},
        {"other build", [](nlohmann::json& m) { m["build_id"] = "21A000"; }},
        {"schema 2", [](nlohmann::json& m) { m["schema"] = 2; }},
        {"two assets", [](nlohmann::json& m) { m["assets"].erase(2); }},
        {"size as text", [](nlohmann::json& m) { m["assets"][1]["size"] = "1"; }},
        {"other digest", [](nlohmann::json& m) { m["assets"][2]["sha256"] = std::string(64, '0'); }},
    };
    fs::permissions(metadataFile, fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& c : metadata) {
        SCOPED_TRACE(c.name);
        auto changed = nlohmann::json::parse(good);
        c.change(changed);
        writeBytes(metadataFile, changed.dump());
        EXPECT_FALSE(cache.validBundle());
    }
    writeBytes(metadataFile, good);
    EXPECT_TRUE(cache.validBundle());
    auto reordered = nlohmann::json::parse(good);
    std::swap(reordered["assets"][0], reordered["assets"][2]);
    writeBytes(metadataFile, reordered.dump());
    const auto assets = cache.readMetadata(published[0].parent_path());
    ASSERT_TRUE(assets);
    EXPECT_EQ((*assets)[0].local_name, "Image.dmg") << "bundle order whatever the file's order";
}

// The lockdown seam, answered from a script until the bridge's lockdown client fills it.
class ScriptedLockdown : public LockdownValueSource {
public:
    ScriptedLockdown(std::string udid, std::string version, std::string build) : udid_(std::move(udid))
    {
        plist::Value::DictionaryType values;
        values["ProductVersion"] = plist::Value(version);
        values["BuildVersion"] = plist::Value(build);
        values_ = plist::Value(std::move(values));
    }
    std::string udid() const override { return udid_; }
    plist::Value allValues() const override { return values_; }

private:
    std::string udid_;
    plist::Value values_;
};

TEST_F(DdiCacheTest, RejectionScopeIsTheDigestOfThePhonesIdentity)
{
    const auto scope = ddiRejectionScope(ScriptedLockdown("00008110-001A2B3C4D5E", "18.2", "22C152"));
    ASSERT_TRUE(scope);
    if (const auto python = findProgram("python3")) {
        const auto expected = runChildProgram(
            {python->string(), "-c",
             "import hashlib, json; print(hashlib.sha256(json.dumps(['00008110001a2b3c4d5e', '18.2', '22C152'])"
             ".encode('ascii')).hexdigest())"});
        EXPECT_EQ(*scope, firstWord(expected.output));
    }
    EXPECT_NE(ddiRejectionScope(ScriptedLockdown("00008110-001A2B3C4D5E", "18.2", "22C153")), scope)
        << "a new build is a new scope";
    EXPECT_FALSE(ddiRejectionScope(ScriptedLockdown("", "18.2", "22C152")));
}

TEST_F(DdiCacheTest, RejectionRecordsCountOnlyForTheirScopeBlobsAndLifetime)
{
    const auto paths = publishFixture();
    const DdiRejectionRecords records(cache, std::chrono::seconds(300));
    const auto scope = ddiRejectionScope(ScriptedLockdown("udid-1", "18.2", "22C152"));
    records.record(paths, "developer_image_tss_rejected", scope);
    const DdiRejection read = records.read(scope);
    ASSERT_EQ(read.code, "developer_image_tss_rejected");
    std::vector<std::string> blobs;
    for (const auto& asset : bed.assets())
        blobs.push_back(asset.blob_id);
    EXPECT_EQ(read.blobs, blobs);
    EXPECT_FALSE(records.read(ddiRejectionScope(ScriptedLockdown("udid-2", "18.2", "22C152"))).code);

    const fs::path file = ddiRejectionPath(paths[0].parent_path(), *scope);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
    } cases[] = {
        {"301 s old", [now](nlohmann::json& r) { r["created_at"] = now - 301; }},
        {"in the future", [now](nlohmann::json& r) { r["created_at"] = now + 30; }},
        {"no time", [](nlohmann::json& r) { r.erase("created_at"); }},
        {"other scope", [](nlohmann::json& r) { r["scope"] = std::string(64, 'a'); }},
        {"other blobs", [](nlohmann::json& r) { r["blobs"][0] = std::string(40, 'b'); }},
        {"other code", [](nlohmann::json& r) { r["code"] = "developer_image_download_failed"; }},
    };
    const auto good = nlohmann::json::parse(readSmallFile(file, 65536));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = good;
        c.change(changed);
        writeBytes(file, changed.dump());
        EXPECT_FALSE(records.read(scope).code);
        EXPECT_TRUE(records.read(scope).blobs.empty());
    }
    writeBytes(file, good.dump());
    EXPECT_TRUE(records.read(scope).code);
    auto justInside = good;
    justInside["created_at"] = now - 299;
    writeBytes(file, justInside.dump());
    EXPECT_TRUE(records.read(scope).code);
}

TEST_F(DdiCacheTest, RejectionOfAnOperatorBundleOrAnUnrecordedCodeWritesNothing)
{
    const auto paths = publishFixture();
    const DdiRejectionRecords records(cache, std::chrono::seconds(300));
    const auto scope = ddiRejectionScope(ScriptedLockdown("udid-1", "18.2", "22C152"));
    const fs::path local = stage("operator");
    records.record(bundlePathsIn(local), "developer_image_tss_rejected", scope);
    records.record(paths, "developer_image_download_failed", scope);
    records.record(paths, "developer_image_bundle_invalid", std::nullopt);
    for (const fs::path& folder : {local, paths[0].parent_path()})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".tavrin-ddi-rejected")) << entry.path();
}

} // namespace
