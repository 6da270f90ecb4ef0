#include "wda/WdaRunnerClient.h"

#include "BridgeErrors.h"
#include "async/Cancellation.h"
#include "services/UsbmuxdConnection.h"
#include "wda/HttpResponseReader.h"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bridge::wda {

nlohmann::json parseRunnerAnswer(const std::string& body)
{
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw BridgeFailure("WdaProtocolError", "The runner's answer is not a JSON object");
    return answer;
}

WdaRunnerClient::WdaRunnerClient(std::uint32_t deviceId, std::uint16_t port) : deviceId_(deviceId), port_(port) {}

WdaRunnerClient::~WdaRunnerClient()
{
    drop();
}

void WdaRunnerClient::drop()
{
    if (connection_)
        connection_->abort();
    connection_.reset();
}

asio::awaitable<HttpResponse> WdaRunnerClient::exchange(const std::string& request, bool& nothingReceived)
{
    // A broken pipe while sending also means the runner had closed the connection.
    nothingReceived = true;
    co_await connection_->send(request);
    HttpResponseReader reader;
    for (;;) {
        std::string bytes;
        try {
            bytes = co_await connection_->receiveSome(65536);
        } catch (const DeviceFailure& ended) {
            if (ended.kind() != DeviceFailureKind::ConnectionTerminated || nothingReceived)
                throw;
            co_return reader.finish();
        }
        nothingReceived = false;
        if (reader.feed(bytes))
            co_return reader.take();
    }
}

asio::awaitable<nlohmann::json> WdaRunnerClient::request(std::string method, std::string path,
                                                         std::optional<nlohmann::ordered_json> body)
{
    std::optional<std::string> bodyText;
    if (body)
        bodyText = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    const std::string text = formatJsonRequest(method, path, bodyText);
    for (;;) {
        const bool reused = connection_ != nullptr;
        if (!connection_) {
            std::unique_ptr<services::UsbmuxdConnection> mux = co_await services::UsbmuxdConnection::open();
            connection_ = co_await mux->connect(deviceId_, port_);
        }
        HttpResponse response;
        bool nothingReceived = false;
        std::exception_ptr failure;
        try {
            response = co_await exchange(text, nothingReceived);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (!response.reusable)
                drop();
            // WebDriver carries its failures in the answer's "value"; an answer of any status is read.
            co_return parseRunnerAnswer(response.body);
        }
        drop();
        if (!reused || !nothingReceived || isCancellation(failure))
            std::rethrow_exception(failure);
    }
}

} // namespace bridge::wda
