#pragma once
// What a RemoteXPC client writes when it opens a connection: the HTTP/2 preface and settings, a
// larger connection window, then the root channel (stream 1) and the reply channel (stream 3),
// each opened by an empty header block and its first messages.
#include <cstdint>
#include <vector>

namespace bridge::remote {

inline constexpr std::uint32_t kRootChannel = 1;
inline constexpr std::uint32_t kReplyChannel = 3;
inline constexpr std::uint32_t kRemoteXpcInitialWindow = 1048576;
inline constexpr std::uint32_t kRemoteXpcConnectionWindowIncrement = 983041;
inline constexpr std::uint32_t kRemoteXpcMaxConcurrentStreams = 100;

std::vector<std::uint8_t> remoteXpcClientOpening();

} // namespace bridge::remote
