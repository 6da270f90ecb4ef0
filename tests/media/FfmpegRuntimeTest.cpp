/*
 * Loads the FFmpeg libraries from a temporary "Wireless" folder that is empty or holds fake
 * libraries, and checks which runtime or error comes out. An empty folder leads to the system's
 * libraries, so those must be installed for these tests to pass. A flawed bundled library must
 * give an error and no fallback. The remaining tests cover export lookup, result checking and the
 * runtime shared by the whole process.
 */
#include "support/TempDir.h"

#include "media/FfmpegRuntime.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Library {
    const char* built;     // a fake library, or nullptr for garbage bytes
    std::string_view name; // its name in the folder
};

// Creates the folder even for an empty list, and puts each library under the name the loader looks
// for. Names within one list must differ, because copy_file throws when the target exists.
fs::path wirelessFolderWith(const tavrin::test::TempDir& root, std::initializer_list<Library> libraries)
{
    const auto folder = root / "Wireless";
    fs::create_directories(folder);
    for (const auto& library : libraries) {
        if (library.built != nullptr) {
            fs::copy_file(library.built, folder / library.name);
        } else {
            std::ofstream(folder / library.name) << "not a library";
        }
    }
    return folder;
}

TEST(FfmpegRuntime, WithoutBundledLibrariesTheSystemsAreLoaded)
{
    tavrin::test::TempDir root;
    const auto folder = wirelessFolderWith(root, {});
    media::Runtime runtime;
    ASSERT_NO_THROW(media::loadFfmpegRuntime(runtime, folder));
    EXPECT_TRUE(runtime.avutil.isLoaded());
    EXPECT_TRUE(runtime.avcodec.isLoaded());
    EXPECT_NE(runtime.decoder, nullptr);
    EXPECT_NE(runtime.avcodec_flush_buffers, nullptr);
    EXPECT_NE(runtime.av_get_pix_fmt, nullptr);
    // Calls through the resolved pointer, which shows more than that it is not null. FFmpeg
    // returns a negative number for an unknown format name.
    EXPECT_GE(runtime.av_get_pix_fmt("yuv444p"), 0);
    // Function pointers taken from the libraries must not be called after this, since their code
    // may be unmapped.
    media::freeFfmpegRuntime(runtime);
    EXPECT_FALSE(runtime.avcodec.isLoaded());
    EXPECT_FALSE(runtime.avutil.isLoaded());
}

TEST(FfmpegRuntime, FlawedBundledLibrariesGiveNoRuntime)
{
    struct Case {
        const char* name;
        std::initializer_list<Library> libraries;
        const char* reason;
    };
    // The cases fail at successive stages: the version of avutil, the version of avcodec, its
    // exports, then its decoder. The avcodec cases need a good avutil beside it to get that far.
    // In the last case a garbage file is enough to keep the system's libraries from being used.
    const Case cases[] = {
        {"avutil of another major", {{FAKE_AVUTIL_WRONG_MAJOR, media::ffmpegAvutilFile}}, "FFmpeg library version mismatch"},
        {"avcodec of another major",
         {{FAKE_AVUTIL, media::ffmpegAvutilFile}, {FAKE_AVCODEC_WRONG_MAJOR, media::ffmpegAvcodecFile}},
         "FFmpeg library version mismatch"},
        {"missing export",
         {{FAKE_AVUTIL, media::ffmpegAvutilFile}, {FAKE_AVCODEC_MISSING_EXPORT, media::ffmpegAvcodecFile}},
         "FFmpeg export missing: avcodec_flush_buffers"},
        {"no h264 decoder",
         {{FAKE_AVUTIL, media::ffmpegAvutilFile}, {FAKE_AVCODEC_NO_H264, media::ffmpegAvcodecFile}},
         "FFmpeg has no h264 decoder"},
        {"not a library", {{nullptr, media::ffmpegAvcodecFile}}, "FFmpeg libraries not found"},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the libraries of one from being found by the next.
        tavrin::test::TempDir root;
        const auto folder = wirelessFolderWith(root, c.libraries);
        media::Runtime runtime;
        try {
            media::loadFfmpegRuntime(runtime, folder);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.reason) << c.name;
        }
        // The loader has to release what it had opened before it threw. In the avcodec cases
        // avutil was acceptable, yet it must not stay loaded.
        EXPECT_FALSE(runtime.avutil.isLoaded()) << c.name;
        EXPECT_FALSE(runtime.avcodec.isLoaded()) << c.name;
    }
}

// A missing export throws with the function's name in the message and does not return a null
// pointer that would crash later.
TEST(FfmpegRuntime, ExportsAreResolvedByName)
{
    const auto library = platform::DynamicLibrary::openSystem(media::ffmpegAvutilFile);
    ASSERT_TRUE(library.isLoaded());
    EXPECT_NE(media::resolveFfmpegExport(library, "av_frame_alloc"), nullptr);
    try {
        media::resolveFfmpegExport(library, "av_no_such_function");
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "FFmpeg export missing: av_no_such_function");
    }
}

// FFmpeg functions report failure with a negative number, while zero and positive values are
// success and may carry a count. The message joins the step's name and the code.
TEST(FfmpegRuntime, NegativeResultsBecomeErrors)
{
    EXPECT_NO_THROW(media::checkFfmpeg(0, "open H.264 decoder"));
    EXPECT_NO_THROW(media::checkFfmpeg(7, "open H.264 decoder"));
    try {
        media::checkFfmpeg(-11, "send packet");
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "FFmpeg send packet failed: -11");
    }
}

TEST(FfmpegRuntime, ProcessWideRuntimeIsAvailableFromTheSystem)
{
    // Checked first because two null pointers would also compare equal below. The outcome of the
    // first load is kept for the life of the process, so the failing case is tested in a separate
    // program.
    EXPECT_TRUE(media::isFfmpegRuntimeAvailable());
    EXPECT_EQ(media::sharedFfmpegRuntime(), media::sharedFfmpegRuntime());
}

} // namespace
