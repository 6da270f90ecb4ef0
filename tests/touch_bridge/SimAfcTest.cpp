// The simulated phone's AFC on a container, packet by packet: each operation's answer, and what
// the container then holds.
#include "sim/wda/SimAfc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string little64(std::uint64_t value)
{
    std::string bytes(8, '\0');
    for (std::size_t i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    return bytes;
}

std::uint64_t field(const std::string& packet, std::size_t at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(packet.at(at + i))) << (8 * i);
    return value;
}

std::string packet(std::uint64_t number, std::uint64_t operation, const std::string& arguments,
                   const std::string& data = {})
{
    const std::uint64_t header = 40 + arguments.size();
    return "CFA6LPAA" + little64(header + data.size()) + little64(header) + little64(number) + little64(operation) +
           arguments + data;
}

struct Answer {
    std::uint64_t operation = 0;
    std::string arguments;
    std::string data;
};

Answer send(tavrin::sim::PortService& afc, const std::string& bytes)
{
    const auto output = afc.received(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const std::string answer(output.bytes.begin(), output.bytes.end());
    EXPECT_FALSE(output.close);
    if (answer.size() < 40 || answer.substr(0, 8) != "CFA6LPAA" || field(answer, 8) != answer.size()) {
        ADD_FAILURE() << "one whole packet back";
        return {};
    }
    const std::uint64_t header = field(answer, 16);
    return {field(answer, 32), answer.substr(40, header - 40), answer.substr(header)};
}

constexpr std::uint64_t kStatus = 0x01, kData = 0x02, kOpened = 0x0e;

TEST(SimAfc, AnswersEachOperationAndKeepsWhatIsWritten)
{
    auto container = std::make_shared<tavrin::sim::SimContainer>();
    auto afc = tavrin::sim::afcService(container);
    const std::string nul(1, '\0');
    struct Case {
        std::string what;
        std::string request;
        std::uint64_t operation;
        std::string arguments;
        std::string data;
    };
    const Case cases[] = {
        {"a missing file is not found", packet(1, 0x0a, "/tmp/none"), kStatus, little64(8), ""},
        {"a folder is made with its parents", packet(2, 0x09, "/tmp/a/b" + nul), kStatus, little64(0), ""},
        {"a file is opened for writing", packet(3, 0x0d, little64(3) + "/tmp/a/b/c.bin"), kOpened, little64(1), ""},
        {"its bytes are written", packet(4, 0x10, little64(1), "hello"), kStatus, little64(0), ""},
        {"and closed", packet(5, 0x14, little64(1)), kStatus, little64(0), ""},
        {"a closed handle is refused", packet(6, 0x10, little64(1), "x"), kStatus, little64(7), ""},
        {"the folder lists it", packet(7, 0x03, "/tmp/a/b"), kData, "", "." + nul + ".." + nul + "c.bin" + nul},
        {"its size is told", packet(8, 0x0a, "/tmp/a/b/c.bin"), kData, "",
         "st_size" + nul + "5" + nul + "st_ifmt" + nul + "S_IFREG" + nul},
        {"it opens for reading", packet(9, 0x0d, little64(1) + "/tmp/a/b/c.bin"), kOpened, little64(2), ""},
        {"and reads back", packet(10, 0x0f, little64(2) + little64(64)), kData, "", "hello"},
        {"a folder is no file to open", packet(11, 0x0d, little64(1) + "/tmp/a"), kStatus, little64(9), ""},
        {"an unknown operation is unsupported", packet(12, 0x1d, "/tmp/a/b/c.bin"), kStatus, little64(15), ""},
    };
    for (const Case& c : cases) {
        const Answer answer = send(*afc, c.request);
        EXPECT_EQ(answer.operation, c.operation) << c.what;
        EXPECT_EQ(answer.arguments, c.arguments) << c.what;
        EXPECT_EQ(answer.data, c.data) << c.what;
    }
    EXPECT_EQ(container->filesSoFar().at("/tmp/a/b/c.bin"), "hello");

    const Answer removed = send(*afc, packet(13, 0x22, "/tmp/a"));
    EXPECT_EQ(removed.arguments, little64(0)) << "a folder removed with its contents";
    EXPECT_TRUE(container->filesSoFar().empty());
}

TEST(SimAfc, APacketWithoutItsMagicEndsTheConversation)
{
    auto afc = tavrin::sim::afcService(std::make_shared<tavrin::sim::SimContainer>());
    std::string bytes = packet(1, 0x0a, "/tmp");
    bytes.replace(0, 8, "CFA6LPAB");
    const auto output = afc->received(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_TRUE(output.close);
    EXPECT_TRUE(output.bytes.empty());
}

} // namespace
