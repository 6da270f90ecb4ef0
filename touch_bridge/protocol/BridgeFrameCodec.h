#pragma once
// The framing of the bridge's standard input: a 4-byte little-endian body length, then the body,
// the UTF-8 text of one JSON object. The GUI's control session writes frames with encodeFrame;
// the bridge reads the header and the body apart (it reads exact byte counts off a pipe) and
// checks each with the functions below.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bridge {

inline constexpr std::size_t FrameHeaderBytes = 4;
inline constexpr std::uint32_t MaxFrameBodyBytes = 4194304;

// The body length the header announces.
std::uint32_t frameBodyLength(const std::array<std::uint8_t, FrameHeaderBytes>& header);
bool isValidFrameBodyLength(std::uint32_t length);

// The body as a JSON object; nothing when it is not valid UTF-8, not JSON or not an object.
std::optional<nlohmann::json> decodeFrameBody(std::string_view body);

// The header and the compact JSON text of `body`, ready to be written.
std::string encodeFrame(const nlohmann::json& body);

} // namespace bridge
