/*
 * Builds candidate lists without opening a decoder: each candidate carries a closure that
 * constructs a LibavcodecFrameDecoder when called. Hardware candidates come from a fresh scan of
 * /dev/dri, one per render node, without asking whether the device can decode the codec. The
 * software list has a single entry.
 */
#include "media/DecoderCatalogLinux.h"

#include "media/LibavcodecFrameDecoder.h"
#include "media/MediaNames.h"

#include <algorithm>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>

namespace media {
namespace {

// Render nodes are the GPU devices an unprivileged process may decode on.
std::vector<std::filesystem::path> renderNodes()
{
    std::vector<std::filesystem::path> nodes;
    std::error_code error;
    // The error_code forms keep a missing or unreadable directory from throwing: the loop ends and
    // the nodes found so far are used.
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("renderD"))
            nodes.push_back(it->path());
    // Directory order is unspecified; sorting by path puts renderD128 before renderD129 on each
    // run.
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

} // namespace

std::vector<DecoderCandidate> LibavcodecDecoderCatalog::hardwareCandidates(VideoCodec codec) const
{
    std::vector<DecoderCandidate> candidates;
    for (const auto& node : renderNodes()) {
        DecoderCandidate candidate;
        candidate.name = fmt::format("VAAPI {} decoder ({})", codecName(codec), node.filename().string());
        candidate.hardware = true;
        candidate.dxvaRequested = true;
        // The closure holds its own copy of the path, because node refers into a temporary vector
        // that is gone by the time activate runs.
        candidate.activate = [device = node.string()](const DecoderSetup& setup) {
            return std::make_unique<LibavcodecFrameDecoder>(setup, device);
        };
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

std::vector<DecoderCandidate> LibavcodecDecoderCatalog::softwareCandidates(VideoCodec codec) const
{
    DecoderCandidate candidate;
    candidate.name = fmt::format("libavcodec {} decoder", codecName(codec));
    candidate.builtIn = true;
    candidate.activate = [](const DecoderSetup& setup) { return std::make_unique<LibavcodecFrameDecoder>(setup); };
    std::vector<DecoderCandidate> candidates;
    candidates.push_back(std::move(candidate));
    return candidates;
}

} // namespace media
