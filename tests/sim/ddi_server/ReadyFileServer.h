#pragma once
// Starts one of the python stand-in servers and waits (at most 15 s) for the ready file it writes
// once it listens, which holds the port it took. It ends when its input is closed.
#include "platform/process.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::test {

struct ReadyFileServer {
    std::unique_ptr<platform::process::Process> process;
    // The port from the ready file; nothing when the server did not get ready in time.
    std::optional<std::uint16_t> port;
};

// `arguments` are the script's own; "--ready <readyFile>" is added.
ReadyFileServer startReadyFileServer(const std::string& script, std::vector<std::string> arguments,
                                     const std::filesystem::path& readyFile);

} // namespace tavrin::test
