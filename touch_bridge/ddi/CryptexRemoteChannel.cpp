#include "ddi/CryptexRemoteChannel.h"

#include "BridgeErrors.h"

// GCC 12 pairs a coroutine frame's sized delete with the wrong allocation (a false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::ddi {
namespace {

// Client streams are odd; 1 and 3 are the root and reply channels.
constexpr std::uint32_t kFirstFileStream = 5;

} // namespace

CryptexRemoteChannel::CryptexRemoteChannel(std::unique_ptr<services::ServiceConnection> stream)
    : connection_(std::make_unique<remote::RemoteXpcConnection>(std::move(stream)))
{
}

remote::RemoteXpcConnection& CryptexRemoteChannel::connection()
{
    if (!connection_)
        throw DeviceFailure(DeviceFailureKind::ConnectionTerminated, "the cryptex channel is closed");
    return *connection_;
}

asio::awaitable<void> CryptexRemoteChannel::connect()
{
    co_await connection().open();
}

asio::awaitable<remote::XpcObject> CryptexRemoteChannel::routine(remote::XpcObject request, std::vector<CryptexFile> files)
{
    remote::RemoteXpcConnection& connection = this->connection();
    if (!requester_)
        requester_ = std::make_unique<XpcRequester>(connection);
    // The offers are numbered from 1 in the order of `files`, each on the next odd stream.
    XpcRequester::AfterSend sendFiles = [&files](remote::RemoteXpcConnection& to) -> asio::awaitable<void> {
        std::uint32_t stream = kFirstFileStream;
        std::uint64_t transfer = 0;
        for (const CryptexFile& file : files) {
            const std::span bytes(reinterpret_cast<const std::uint8_t*>(file.bytes.data()), file.bytes.size());
            co_await to.sendFile(stream, ++transfer, bytes);
            stream += 2;
        }
    };
    remote::XpcObject answer = co_await requester_->request(std::move(request), std::move(sendFiles));
    co_return answer;
}

asio::awaitable<void> CryptexRemoteChannel::close()
{
    if (!connection_)
        co_return;
    // The writer is gone once the close starts: a close that never ends leaves nothing to write on.
    requester_.reset();
    const std::unique_ptr<remote::RemoteXpcConnection> closing = std::move(connection_);
    co_await closing->close();
}

void CryptexRemoteChannel::abort()
{
    if (connection_)
        connection_->abort();
    requester_.reset();
    connection_.reset();
}

} // namespace bridge::ddi
