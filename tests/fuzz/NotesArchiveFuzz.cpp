// Hostile Notes pasteboard data: the keyed archive (binary or XML property list) and the
// protocol-buffers walk on its own. Both give text or nothing; neither fails nor crashes.
#include "pasteboard/NotesRichText.h"
#include "pasteboard/ProtobufText.h"

#include "text/Unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const auto& text : {bridge::_notes_pasteboard_text(bytes), bridge::protobufNoteText(bytes)}) {
        if (text && !text::utf8ToUtf16(*text)) {
            std::fprintf(stderr, "a note text that is not UTF-8\n");
            std::abort();
        }
    }
    return 0;
}
