// The installer's report lines, fed in pieces of every size: the messages read must be the same
// as when the whole input arrives at once, and each reads back unchanged from its own encoding.
#include "usb/InstallerPipeMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

std::vector<usb::InstallerPipeMessage> readInPieces(std::string_view input, std::size_t piece)
{
    usb::InstallerLineReader reader;
    std::vector<usb::InstallerPipeMessage> messages;
    for (std::size_t offset = 0; offset < input.size(); offset += piece) {
        reader.append(input.substr(offset, piece));
        while (auto message = reader.next())
            messages.push_back(*message);
    }
    return messages;
}

bool same(const std::vector<usb::InstallerPipeMessage>& a, const std::vector<usb::InstallerPipeMessage>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].stage != b[i].stage || a[i].detail != b[i].detail)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = data[0] % 17 + 1;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto whole = readInPieces(input, input.size() + 1);
    if (!same(whole, readInPieces(input, piece))) {
        std::fprintf(stderr, "pieces of %zu bytes read differently\n", piece);
        std::abort();
    }
    for (const auto& message : whole) {
        if (message.stage.empty())
            std::abort();
        const std::string line = usb::encodeInstallerMessage(message);
        const auto again = usb::parseInstallerLine(std::string_view(line).substr(0, line.size() - 1));
        if (!again || again->stage != message.stage || again->detail != message.detail) {
            std::fprintf(stderr, "message does not read back: %s", line.c_str());
            std::abort();
        }
    }
    return 0;
}
