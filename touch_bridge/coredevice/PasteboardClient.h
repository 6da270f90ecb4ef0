#pragma once
// The CoreDevice pasteboard service on RemoteXPC, one connection per operation: a snapshot read
// is {"command": "PULL", "dataPolicy": {<policy>: {}}} answered by the snapshot ("PULL_REPLY"); a
// write is {"command": "SET", "pasteboard": {"items": [one item of UTF-8 plain text]}} answered
// by "SET_REPLY". Its RSD side gives the service's connection, the directory's fresh greeting
// for the endpoint refresh, and the stored endpoint.
#include "coredevice/XpcRequest.h"
#include "pasteboard/PasteboardServices.h"
#include "remote/RsdConnection.h"

#include <memory>

namespace bridge {

inline constexpr char PasteboardServiceName[] = "com.apple.coredevice.pasteboardservice";

class PasteboardClient final : public PasteboardService {
public:
    explicit PasteboardClient(std::unique_ptr<remote::RemoteXpcConnection> connection);

    std::string name() const override;
    asio::awaitable<void> close() override;
    void abort() override;
    bool readsSnapshots() const override { return true; }
    asio::awaitable<remote::XpcObject> readSnapshot(std::string policy) override;
    // This service reads snapshots; its plain text is the snapshot's.
    asio::awaitable<std::optional<std::string>> readPlainText() override;
    asio::awaitable<std::optional<remote::XpcObject>> writeText(std::string text) override;

private:
    std::unique_ptr<remote::RemoteXpcConnection> connection_;
    XpcRequester requester_;
};

class RsdPasteboard final : public PasteboardRsd {
public:
    // `rsd` outlives this.
    explicit RsdPasteboard(remote::RsdConnection& rsd) : rsd_(rsd) {}

    std::optional<std::string> address() const override;
    std::string pasteboardServiceName() const override { return PasteboardServiceName; }
    asio::awaitable<std::shared_ptr<PasteboardService>> openPasteboard() override;
    asio::awaitable<remote::XpcObject> discoveryHandshake() override;
    std::optional<remote::XpcObject> pasteboardEndpoint() const override;
    void storePasteboardEndpoint(remote::XpcObject entry) override;

private:
    remote::RsdConnection& rsd_;
};

} // namespace bridge
