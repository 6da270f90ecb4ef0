// Hostile pasteboard snapshots: as whole XPC payloads (their structure), and as one item whose
// representation of a chosen type holds the fuzzed bytes (the decoders behind it). Extraction
// gives text, no text or "unresolved"; only the reply check may fail, and only with its message.
#include "BridgeErrors.h"
#include "pasteboard/SnapshotText.h"
#include "remote/XpcCodec.h"

#include "text/Unicode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

using namespace bridge::remote;

namespace {

constexpr std::array<const char*, 10> Types = {
    "public.utf8-plain-text", "public.utf16-plain-text", "public.utf16-external-plain-text", "public.plain-text",
    "public.text", "public.url", "com.apple.notes.richtext", "public.html", "com.apple.webarchive",
    "Apple Web Archive pasteboard type"};

void check(const XpcObject& snapshot)
{
    try {
        const bridge::SnapshotText found = bridge::_pasteboard_snapshot_text(snapshot);
        if (found.text && found.unresolved) {
            std::fprintf(stderr, "a text that is also unresolved\n");
            std::abort();
        }
        if (found.text && !text::utf8ToUtf16(*found.text)) {
            std::fprintf(stderr, "text that is not UTF-8\n");
            std::abort();
        }
    } catch (const bridge::BridgeFailure&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (mode == 0xFF) {
        try {
            check(decodeXpcPayload(rest));
        } catch (const bridge::BridgeFailure&) {
        }
        return 0;
    }
    const std::string type = Types[mode % Types.size()];
    XpcObject payload = (mode & 0x80) != 0 ? XpcObject(std::string(rest.begin(), rest.end()))
                                           : XpcObject(XpcData(rest.begin(), rest.end()));
    XpcDictionary representation;
    representation.push_back({"data", std::move(payload)});
    representation.push_back({"isPromised", (mode & 0x40) != 0});
    XpcDictionary items;
    XpcDictionary dataByType;
    dataByType.push_back({type, std::move(representation)});
    XpcDictionary item;
    item.push_back({"types", XpcArray{XpcObject(type)}});
    item.push_back({"data", std::move(dataByType)});
    XpcDictionary board;
    board.push_back({"items", XpcArray{XpcObject(std::move(item))}});
    XpcDictionary reply;
    reply.push_back({"command", "PULL_REPLY"});
    reply.push_back({"pasteboard", std::move(board)});
    check(reply);
    return 0;
}
