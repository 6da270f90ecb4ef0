#pragma once
// One channel of the phone's cryptex service: a RemoteXPC connection on a stream the RSD
// connected. Its routine goes out on the root channel, the files it offers follow on streams of
// their own, and the answer is the message that carries the request's id. The connection is the
// channel's writer: closing or aborting the channel drops it.
#include "coredevice/XpcRequest.h"
#include "ddi/CryptexService.h"
#include "remote/RemoteXpcConnection.h"

#include <memory>

namespace bridge::ddi {

class CryptexRemoteChannel final : public CryptexChannel {
public:
    explicit CryptexRemoteChannel(std::unique_ptr<services::ServiceConnection> stream);

    asio::awaitable<void> connect() override;
    asio::awaitable<remote::XpcObject> routine(remote::XpcObject request, std::vector<CryptexFile> files) override;
    asio::awaitable<void> close() override;
    void abort() override;
    bool hasWriter() const override { return connection_ != nullptr; }

private:
    remote::RemoteXpcConnection& connection();

    std::unique_ptr<remote::RemoteXpcConnection> connection_;
    std::unique_ptr<XpcRequester> requester_;
};

} // namespace bridge::ddi
