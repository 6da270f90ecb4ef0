// Text taken from pasteboard snapshots: the plain representations, the Notes archive and its
// message, HTML in every accepted encoding and web archives, against fixtures written by
// Python's codecs and plistlib and by plistutil (pasteboard_fixtures/make_fixtures.py).
#include "BridgeErrors.h"
#include "pasteboard/HtmlEncoding.h"
#include "pasteboard/HtmlText.h"
#include "pasteboard/NotesRichText.h"
#include "pasteboard/ProtobufText.h"
#include "pasteboard/SnapshotText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using bridge::MarkupForm;
using bridge::SnapshotText;
using bridge::remote::XpcArray;
using bridge::remote::XpcData;
using bridge::remote::XpcDictionary;
using bridge::remote::XpcNull;
using bridge::remote::XpcObject;

std::string fixture(const std::string& name)
{
    const std::filesystem::path path = std::filesystem::path(TAVRIN_PASTEBOARD_FIXTURES) / name;
    std::ifstream file(path, std::ios::binary);
    EXPECT_TRUE(file) << "missing fixture " << path;
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

XpcData bytes(std::string_view raw)
{
    return XpcData(raw.begin(), raw.end());
}

XpcObject representation(XpcObject data, bool promised = false)
{
    return XpcDictionary{{"data", std::move(data)}, {"isPromised", promised}, {"isAvailable", !promised}};
}

// A snapshot of one item holding the given representations and listing their types.
XpcObject snapshot(XpcDictionary representations, XpcArray extraTypes = {})
{
    XpcArray types = std::move(extraTypes);
    for (const auto& entry : representations)
        types.emplace_back(entry.key);
    XpcObject item = XpcDictionary{{"types", std::move(types)}, {"data", std::move(representations)}};
    return XpcDictionary{{"command", "PULL_REPLY"}, {"pasteboard", XpcDictionary{{"items", XpcArray{std::move(item)}}}}};
}

TEST(PasteboardSnapshot, TakesTheFirstPlainRepresentationThatDecodes)
{
    struct Case {
        std::string name;
        XpcObject snapshot;
        SnapshotText expected;
    };
    const std::vector<Case> cases = {
        {"UTF-16 without a mark is little-endian",
         snapshot({{"public.utf16-plain-text", representation(bytes(fixture("utf16_without_bom.bin")))}}),
         {"no mark ✓ 文字", false}},
        {"UTF-16 with the machine's mark",
         snapshot({{"public.utf16-plain-text", representation(bytes(fixture("utf16_with_bom.bin")))}}),
         {"BOM ✓ 文字", false}},
        {"UTF-16 with a big-endian mark",
         snapshot({{"public.utf16-external-plain-text", representation(bytes(fixture("utf16_big_endian_bom.bin")))}}),
         {"big ✓", false}},
        {"a string is the text", snapshot({{"public.text", representation("plain")}}), {"plain", false}},
        {"a string that is not UTF-8 does not decode",
         snapshot({{"public.text", representation(std::string("\xBE"))}, {"public.url", representation("next")}}),
         {"next", false}},
        {"the table's order wins over the item's",
         snapshot({{"public.url", representation(bytes("https://example.org"))},
                   {"public.utf8-plain-text", representation(bytes("first"))}}),
         {"first", false}},
        {"a type listed without data is unresolved", snapshot({}, {"public.utf8-plain-text"}), {std::nullopt, true}},
        {"a promised representation is unresolved",
         snapshot({{"public.utf8-plain-text", representation(XpcNull{}, true)}}), {std::nullopt, true}},
        {"bytes that do not decode are unresolved, the search goes on",
         snapshot({{"public.utf8-plain-text", representation(bytes("\xC3\x28"))},
                   {"public.plain-text", representation(bytes("second"))}}),
         {"second", false}},
        {"an odd UTF-16 length does not decode",
         snapshot({{"public.utf16-plain-text", representation(bytes("abc"))}}), {std::nullopt, true}},
        {"an empty board", XpcDictionary{{"command", "PULL_REPLY"}, {"pasteboard", XpcDictionary{}}}, {std::nullopt, false}},
        {"a reply that is itself the board",
         XpcDictionary{{"items", XpcArray{XpcDictionary{{"data", XpcDictionary{{"public.utf8-plain-text", representation(bytes("bare"))}}}}}}},
         {"bare", false}},
        {"the paragraph with a hidden span",
         snapshot({{"public.html", representation(bytes("<p>a<br>b<span hidden>c</span></p>"))}}), {"a\nb", false}},
        {"Notes' own rich text",
         snapshot({{"com.apple.notes.richtext", representation(bytes(fixture("notes_text.bplist")))}}),
         {"清单 ✓ list: milk & eggs", false}},
        {"a web archive", snapshot({{"com.apple.webarchive", representation(bytes(fixture("webarchive_gbk.bplist")))}}),
         {"价格：中文文本", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bridge::_pasteboard_snapshot_text(c.snapshot), c.expected);
    }
}

TEST(PasteboardSnapshot, RepliesAreCheckedBeforeTheirText)
{
    const std::string invalid = "device pasteboard request failed: invalid or error reply";
    const std::string snapshotInvalid = "device pasteboard request failed: invalid snapshot reply";
    const std::vector<std::tuple<XpcObject, std::string, std::string>> cases = {
        {XpcArray{}, "PULL_REPLY", invalid},
        {XpcDictionary{{"error", "denied"}}, "PULL_REPLY", invalid},
        {XpcDictionary{{"error", std::int64_t{0}}}, "SET_REPLY", invalid},
        {XpcDictionary{{"command", "SET_REPLY"}}, "PULL_REPLY", invalid},
        {XpcDictionary{{"command", std::int64_t{1}}}, "SET_REPLY", invalid},
        {XpcDictionary{{"pasteboard", "none"}}, "PULL_REPLY", snapshotInvalid},
        {XpcDictionary{{"pasteboard", XpcDictionary{{"items", "x"}}}}, "PULL_REPLY", snapshotInvalid},
        {XpcDictionary{{"items", XpcArray{"x"}}}, "PULL_REPLY", snapshotInvalid},
        {XpcDictionary{{"error", XpcNull{}}, {"command", "SET_REPLY"}}, "SET_REPLY", ""},
        {XpcDictionary{{"items", XpcNull{}}}, "PULL_REPLY", ""},
        {XpcDictionary{{"pasteboard", "ignored for a write"}}, "SET_REPLY", ""},
    };
    for (const auto& [reply, command, message] : cases) {
        try {
            bridge::_validate_pasteboard_reply(reply, command);
            EXPECT_EQ(message, "") << "accepted";
        } catch (const bridge::BridgeFailure& failure) {
            EXPECT_EQ(failure.what(), message);
        }
    }
}

TEST(NotesRichText, FollowsOnlyTheNamedReferencesOfANoteArchive)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"notes_text.bplist", "清单 ✓ list: milk & eggs"},
        {"notes_text_reference_dictionaries.bplist", "清单 ✓ list: milk & eggs"},
        {"notes_field2_twice.bplist", std::nullopt},
        {"notes_other_class.bplist", std::nullopt},
        {"notes_bad_reference.bplist", std::nullopt},
        {"notes_field2_varint.bplist", std::nullopt},
        {"webarchive_gbk.bplist", std::nullopt},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(bridge::_notes_pasteboard_text(fixture(name)), expected) << name;
    EXPECT_EQ(bridge::_notes_pasteboard_text("not a property list"), std::nullopt);
}

TEST(NotesRichText, WalksTheMessageByTheWireRules)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> messages = {
        {std::string("\x12\x02hi", 4), "hi"},
        {std::string("\x08\x96\x01\x12\x01x", 6), "x"},             // a varint field skipped
        {std::string("\x0d\0\0\0\0\x12\x01y", 8), "y"},             // 4 bytes skipped
        {std::string("\x09\0\0\0\0\0\0\0\0\x12\x01z", 12), "z"},    // 8 bytes skipped
        {std::string("\x08\x01", 2), std::nullopt},                 // no field 2
        {std::string("\x02\x01x", 3), std::nullopt},                // field 0
        {std::string("\x10\x01", 2), std::nullopt},                 // field 2 as a varint
        {std::string("\x0b\x12\x01x", 4), std::nullopt},            // wire type 3
        {std::string("\x12\x05hi", 4), std::nullopt},               // a length past the end
        {std::string("\x12\x02\xC3\x28", 4), std::nullopt},         // bad UTF-8
        {std::string("\x0d\0\0", 3), std::nullopt},                 // 4 bytes running out
        {std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01\x12\x01w", 14), "w"}, // 2^64 - 1
        {std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x02\x12\x01w", 14), std::nullopt},
        {std::string("\x08\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x81\x01", 12), std::nullopt},
    };
    for (const auto& [message, expected] : messages)
        EXPECT_EQ(bridge::protobufNoteText(message), expected) << testing::PrintToString(message);

    const std::vector<std::pair<std::string, std::string>> varints = {
        {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x02", 10), "oversized varint"},
        {std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x81", 10), "unterminated varint"},
        {std::string("\x80", 1), "truncated varint"},
    };
    for (const auto& [raw, message] : varints) {
        std::size_t at = 0;
        try {
            bridge::readVarint(raw, at);
            ADD_FAILURE() << "read " << message;
        } catch (const bridge::BridgeFailure& failure) {
            EXPECT_EQ(failure.what(), message);
        }
    }
}

TEST(HtmlText, KeepsWhatAReaderSees)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"<p>a<br>b<span hidden>c</span></p>", "a\nb"},
        {"<table><tr><td>x</td><td>y</td></tr></table>", "x\ty"},
        {"<table><tr><th>h1</th><th>h2</th></tr><tr><td>1</td><td>2</td></tr></table>", "h1\th2\n1\t2"},
        {"<pre>  two  spaces\n  and a line</pre>", "  two  spaces\n  and a line"},
        {"<div>  lots \n\t of   space  </div>", "lots of space"},
        {"<head><title>t</title></head><body><p>body</p></body>", "body"},
        {"<script>if (a<b) { x = '</p>'; }</script>shown", "shown"},
        {"<style>p { color: red }</style><template><p>t</p></template>kept", "kept"},
        {"<div style=\"DISPLAY: None\">gone</div><div style='visibility : hidden'>gone</div>left", "left"},
        {"a &amp; b &lt;c&gt; &#x4E2D;&#25991; &copy &euro; &#128; &#0; &bogus;", "a & b <c> 中文 © € € \xEF\xBF\xBD &bogus;"},
        {"<p>one</p><p>two</p><h1>three</h1>", "one\ntwo\nthree"},
        {"line<br/>next<br />", "line\nnext"},
        {"<div/>after", "after"},
        {"<!-- note --><!DOCTYPE html><?xml version?>text", "text"},
        {"</p>stray end<p>", "stray end"},
        {"<ul><li>one</li><li>two</li></ul>", "one\ntwo"},
        {"x <b>bold</b> y", "x bold y"},
        {"unterminated <b class=\"x", "unterminated <b class=\"x"},
        {"3 < 4", "3 < 4"},
        {"<div hidden><p>inner</p>after inner</div>visible", "visible"},
        {"<p>a <br> b</p>", "a\nb"},
        {"<hr>rule", "rule"},
        {"", std::nullopt},
        {"<p>   </p>", std::nullopt},
        {"<pre> a\n </pre>", " a"},
        {"<pre> a\n ", " a\n"}, // line feeds go from the ends before the trailing blanks
    };
    for (const auto& [markup, expected] : cases) {
        EXPECT_EQ(bridge::html_text(markup, MarkupForm::Text), expected) << markup;
        EXPECT_EQ(bridge::html_text(markup, MarkupForm::Bytes), expected) << markup;
    }
}

TEST(HtmlText, BoundsOpenElementsAndSize)
{
    std::string deep;
    for (int i = 0; i < 256; ++i)
        deep += "<div>";
    EXPECT_EQ(bridge::html_text(deep + "deep", MarkupForm::Text), "deep");
    EXPECT_EQ(bridge::html_text(deep + "<span>deeper", MarkupForm::Text), std::nullopt);
    EXPECT_EQ(bridge::html_text(deep + "<br><img>void", MarkupForm::Text), "void") << "void elements are not opened";

    const std::string big = "<p>" + std::string(bridge::MaxRichTextBytes, 'x');
    EXPECT_EQ(bridge::html_text(big, MarkupForm::Bytes), std::nullopt);
    EXPECT_EQ(bridge::html_text(big, MarkupForm::Text), std::nullopt);
    EXPECT_TRUE(bridge::html_text(big.substr(0, bridge::MaxRichTextBytes), MarkupForm::Bytes).has_value());
}

TEST(HtmlText, DecodesExactlyTheAcceptedEncodingsStrictly)
{
    struct Case {
        std::string file;
        std::vector<std::string> names; // usual names of the encoding
    };
    const std::vector<Case> cases = {
        {"gbk", {"GBK", "cp936", "ms936", "936"}},
        {"big5", {"Big5", "big5-tw", "csbig5"}},
        {"shift_jis", {"Shift_JIS", "shift-jis", "SJIS", "s_jis", "csShiftJIS"}},
        {"euc-jp", {"EUC-JP", "eucjp", "ujis"}},
        {"gb18030", {"GB18030", "gb18030-2000"}},
        {"windows-1252", {"windows-1252", "cp1252"}},
        {"iso-8859-1", {"ISO-8859-1", "latin1", "latin-1", "l1", "iso8859-1"}},
        {"utf-16le", {"UTF-16LE", "utf_16_le"}},
        {"utf-16be", {"UTF-16BE", "utf-16-be"}},
    };
    for (const Case& c : cases) {
        const std::string raw = fixture("html_" + c.file + ".bin");
        const std::string expected = fixture("html_" + c.file + ".txt");
        for (const std::string& name : c.names)
            EXPECT_EQ(bridge::html_text(raw, MarkupForm::Bytes, name), expected) << c.file << " as " << name;
        // The web archive names its own encoding.
        const XpcObject archive = XpcDictionary{{"com.apple.webarchive", representation(bytes(fixture("webarchive_" + c.file + ".bplist")))}};
        EXPECT_EQ(bridge::inline_rich_text(archive), expected) << c.file;
    }
    // Shift_JIS's backslash and tilde are ASCII, as browsers read them.
    EXPECT_EQ(bridge::html_text(fixture("shift_jis_meta.bin"), MarkupForm::Bytes), "C:\\temp ~ 東京");

    for (const std::string name : {"ascii", "us-ascii", "gb2312", "utf-7", "koi8-r", "", "utf-32"})
        EXPECT_EQ(bridge::html_text("<p>plain</p>", MarkupForm::Bytes, name), std::nullopt) << name;
    EXPECT_EQ(bridge::html_text("<meta charset=\"GB2312\"><p>中文</p>", MarkupForm::Bytes), std::nullopt);
    EXPECT_EQ(bridge::html_text("<meta http-equiv=content-type content='text/html; charset=big5'>\xA4\xA4", MarkupForm::Bytes), "中");
    const XpcObject gb2312 = XpcDictionary{{"Apple Web Archive pasteboard type", representation(bytes(fixture("webarchive_gb2312.bplist")))}};
    EXPECT_EQ(bridge::inline_rich_text(gb2312), std::nullopt);
    const XpcObject plain = XpcDictionary{{"com.apple.webarchive", representation(bytes(fixture("webarchive_plain_text.bplist")))}};
    EXPECT_EQ(bridge::inline_rich_text(plain), std::nullopt);

    // Strict: a byte the encoding does not define, or a sequence cut short, gives nothing.
    EXPECT_EQ(bridge::html_text("caf\x81", MarkupForm::Bytes, "windows-1252"), std::nullopt);
    EXPECT_EQ(bridge::html_text("\x81", MarkupForm::Bytes, "gbk"), std::nullopt);
    EXPECT_EQ(bridge::html_text("\xC3\x28", MarkupForm::Bytes), std::nullopt);
    EXPECT_EQ(bridge::html_text(std::string("\x00\xD8", 2), MarkupForm::Bytes, "utf-16le"), std::nullopt);
    // A byte-order mark or signature decides over a declared encoding.
    EXPECT_EQ(bridge::html_text(fixture("utf16_with_bom.bin"), MarkupForm::Bytes, "gbk"), "BOM ✓ 文字");
    EXPECT_EQ(bridge::html_text("\xEF\xBB\xBF<p>sig</p>", MarkupForm::Bytes, "big5"), "sig");
    EXPECT_EQ(bridge::html_text("\xEF\xBB\xBFsig", MarkupForm::Bytes, "utf-8-sig"), "sig");
}

} // namespace
