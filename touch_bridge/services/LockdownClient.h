#pragma once
// A lockdown client on a connection to the phone's lockdown port: QueryType, values, pairing,
// the TLS session on the same socket and service starts. Pair records live in usbmux's store,
// reached through the daemon that USBMUXD_SOCKET_ADDRESS names. Loop thread only.
#include "services/LockdownReply.h"
#include "services/PairRecord.h"
#include "services/ServiceConnection.h"

#include "ddi/DdiRejection.h"
#include "device/PropertyList.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bridge::services {

inline constexpr char kLockdownServiceType[] = "com.apple.mobile.lockdown";

// Where a lockdown connection came from: the phone's usbmux identifier and device id, and the
// system BUID that pairing records carry.
struct LockdownOrigin {
    std::string identifier;
    std::uint32_t deviceId = 0;
    std::string systemBuid;
};

class LockdownClient : public ddi::LockdownValueSource {
public:
    using Duration = std::chrono::steady_clock::duration;
    // How often a pairing that waits for the user's answer is asked again.
    static constexpr Duration PairRetryInterval = std::chrono::seconds(1);

    LockdownClient(std::unique_ptr<ServiceConnection> connection, LockdownOrigin origin);
    ~LockdownClient() override;

    // The client's name in logs.
    virtual std::string_view client_type() const { return "LockdownClient"; }

    // QueryType, the autopair hook (a saved pairing opens the TLS session; with autopair and no
    // pairing the phone is paired), then the phone's values.
    asio::awaitable<void> establish(bool autopair, std::optional<Duration> pairTimeout);

    // One request ("Label" added) and its reply; a reply with "Error" throws its failure.
    asio::awaitable<plist::Value> request(plist::Value::DictionaryType fields);
    asio::awaitable<std::string> query_type();
    asio::awaitable<plist::Value> get_value(const std::optional<std::string>& domain,
                                            const std::optional<std::string>& key);
    asio::awaitable<void> set_value(const std::optional<std::string>& domain, const std::string& key,
                                    plist::Value value);
    // Pairs with the phone (it shows its trust dialog) and saves the record in usbmux's store.
    // While the user has not answered, the pairing is asked again until `timeout` (none: once).
    asio::awaitable<void> pair(std::optional<Duration> timeout, const std::optional<std::string>& hostPrivateKey = {});
    asio::awaitable<void> validate_pair();
    // False when the phone does not know this computer's pairing.
    asio::awaitable<bool> start_session();
    asio::awaitable<ServiceAttributes> start_service_attributes(const std::string& name, bool escrowBag);
    asio::awaitable<void> goodbye();
    // Closes the connection; may wait on the phone.
    virtual asio::awaitable<void> close();

    bool paired() const { return paired_; }
    bool session_active() const { return sessionId_.has_value(); }
    const std::optional<PairRecord>& pairRecord() const { return pairRecord_; }
    const LockdownOrigin& origin() const { return origin_; }
    ServiceConnection& connection() { return *connection_; }

    std::string udid() const override;
    plist::Value allValues() const override { return values_; }

protected:
    // Runs while the client is established: fetches the saved pair record when that was not
    // done yet, opens the session with it, and pairs when asked to and nothing else worked.
    virtual asio::awaitable<void> _handle_autopair(bool autopair, std::optional<Duration> timeout,
                                                   std::optional<std::string> privateKey);
    asio::awaitable<std::optional<PairRecord>> fetch_pair_record();

    std::unique_ptr<ServiceConnection> connection_;
    LockdownOrigin origin_;
    std::optional<PairRecord> pairRecord_;
    bool pairRecordFetched_ = false;
    bool paired_ = false;
    std::optional<std::string> sessionId_;
    plist::Value values_;
};

} // namespace bridge::services
