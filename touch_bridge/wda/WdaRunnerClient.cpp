#include "wda/WdaRunnerClient.h"

#include "BridgeErrors.h"
#include "services/UsbmuxdConnection.h"
#include "wda/HttpResponseReader.h"

namespace bridge::wda {

nlohmann::json parseRunnerAnswer(const std::string& body)
{
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object())
        throw BridgeFailure("WdaProtocolError", "The runner's answer is not a JSON object");
    return answer;
}

asio::awaitable<nlohmann::json> WdaRunnerClient::request(std::string method, std::string path,
                                                         std::optional<nlohmann::ordered_json> body)
{
    std::unique_ptr<services::UsbmuxdConnection> mux = co_await services::UsbmuxdConnection::open();
    std::unique_ptr<services::ServiceConnection> connection = co_await mux->connect(deviceId_, port_);
    std::optional<std::string> bodyText;
    if (body)
        bodyText = body->dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    HttpResponseReader reader;
    std::optional<HttpResponse> response;
    std::exception_ptr failure;
    try {
        co_await connection->send(formatJsonRequest(method, path, bodyText));
        for (;;) {
            std::string bytes;
            try {
                bytes = co_await connection->receiveSome(65536);
            } catch (const DeviceFailure& ended) {
                if (ended.kind() != DeviceFailureKind::ConnectionTerminated)
                    throw;
                response = reader.finish();
                break;
            }
            if (reader.feed(bytes)) {
                response = reader.take();
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    connection->abort();
    if (failure)
        std::rethrow_exception(failure);
    // WebDriver carries its failures in the answer's "value"; an answer of any status is read.
    co_return parseRunnerAnswer(response->body);
}

} // namespace bridge::wda
