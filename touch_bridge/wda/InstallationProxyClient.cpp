#include "wda/InstallationProxyClient.h"

#include "BridgeErrors.h"

namespace bridge::wda {
namespace {

using plist::Value;

Value browseRequest()
{
    Value::ArrayType attributes{Value("CFBundleIdentifier"), Value("CFBundleExecutable"),
                                Value("CFBundleDisplayName"), Value("CFBundleShortVersionString"), Value("Path")};
    Value::DictionaryType options;
    options.emplace("ApplicationType", Value("Any"));
    options.emplace("ReturnAttributes", Value(std::move(attributes)));
    Value::DictionaryType request;
    request.emplace("Command", Value("Browse"));
    request.emplace("ClientOptions", Value(std::move(options)));
    return Value(std::move(request));
}

} // namespace

bool takeBrowseReply(const Value& reply, ApplicationList& list)
{
    if (reply.kind() != Value::Dictionary)
        throw BridgeFailure("InstallationProxyError", "The installation proxy answered without a dictionary");
    if (const Value* error = reply.find("Error"))
        throw BridgeFailure("InstallationProxyError", "The installation proxy refused the listing: " + error->textOr("?"));
    if (const Value* current = reply.find("CurrentList"); current != nullptr && current->kind() == Value::Array) {
        for (const Value& application : current->array()) {
            const Value* bundleId = application.find("CFBundleIdentifier");
            if (bundleId != nullptr && bundleId->kind() == Value::String)
                list.insert_or_assign(bundleId->text(), application);
        }
    }
    const Value* status = reply.find("Status");
    return status != nullptr && status->kind() == Value::String && status->text() == "Complete";
}

asio::awaitable<ApplicationList> browseApplications(services::ServiceConnection& connection)
{
    co_await connection.sendPlist(browseRequest());
    ApplicationList list;
    while (!takeBrowseReply(co_await connection.receivePlist(), list)) {
    }
    co_return list;
}

asio::awaitable<ApplicationList> installedApplications(BridgeLockdownClient& lockdown)
{
    std::unique_ptr<services::ServiceConnection> proxy =
        co_await lockdown.start_lockdown_service(kInstallationProxyService);
    ApplicationList applications;
    std::exception_ptr failure;
    try {
        applications = co_await browseApplications(*proxy);
    } catch (...) {
        failure = std::current_exception();
    }
    proxy->abort();
    if (failure)
        std::rethrow_exception(failure);
    co_return applications;
}

} // namespace bridge::wda
