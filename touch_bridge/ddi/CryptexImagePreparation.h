#pragma once
// Preparing the cryptex developer image on a phone's RSD: nothing when the phone lists the
// developer cryptex already; otherwise a validated bundle, its signing ticket, the install and
// its confirmation in the phone's inventory. Every channel the cryptex service opens is closed
// within its limit on every way out.
#include "BridgeErrors.h"
#include "BridgeLimits.h"
#include "async/Race.h"
#include "ddi/CryptexService.h"
#include "ddi/TicketRequest.h"

#include <asio/awaitable.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

namespace bridge::ddi {

struct CryptexPreparation {
    BridgeLimits limits;
    SigningServer signingServer;
    // A folder holding a validated bundle (fetch_cryptex_bundle); runs on a worker thread.
    std::function<std::filesystem::path(const std::atomic<bool>& cancelled)> fetchBundle;
};

using CryptexStatusReporter = std::function<asio::awaitable<void>(const std::string&)>;

// One service request within `limit`; its time-out is a BridgePrerequisiteError with `code` and
// "Cryptex DDI device operation timed out."
template <typename T>
asio::awaitable<T> _cryptex_operation(asio::awaitable<T> operation, BridgeLimits::Duration limit, std::string code)
{
    try {
        co_return co_await with_timeout(std::move(operation), limit);
    } catch (const TimeoutError&) {
        throw BridgePrerequisiteError(code, "Cryptex DDI device operation timed out.", std::current_exception());
    }
}

// The installed developer cryptex's version. Fails with BridgePrerequisiteError.
asio::awaitable<std::string> prepare_cryptex_ddi(CryptexRsdConnection& rsd, CryptexClient& client,
                                                 const CryptexPreparation& preparation,
                                                 const CryptexStatusReporter& report = {});

} // namespace bridge::ddi
