#include "ddi/ImageMounterClient.h"

#include "BridgeErrors.h"

#include "device/Base64.h"

namespace bridge::ddi {
namespace {

using plist::Value;

std::string textAt(const Value& reply, std::string_view key)
{
    const Value* value = reply.find(key);
    return value == nullptr ? std::string() : value->textOr("");
}

std::string bytesAt(const Value& reply, std::string_view key)
{
    const Value* value = reply.find(key);
    if (value == nullptr || value->kind() != Value::Data)
        return {};
    return plist::decodeBase64(value->text()).value_or(std::string());
}

Value bytesValue(std::string_view bytes)
{
    return Value::data(plist::encodeBase64(bytes));
}

void expectStatus(const std::string& command, const Value& reply, std::string_view status)
{
    if (textAt(reply, "Status") != status)
        throw BridgeFailure("ImageMounterError", command + " answered without " + std::string(status));
}

} // namespace

bool isMounterFailure(const std::exception_ptr& failure, std::string_view kind)
{
    try {
        std::rethrow_exception(failure);
    } catch (const BridgeFailure& error) {
        return error.typeName() == kind;
    } catch (...) {
        return false;
    }
}

std::exception_ptr imageMounterFailure(const std::string& command, const Value& reply)
{
    const std::string error = textAt(reply, "Error");
    const std::string detail = textAt(reply, "DetailedError");
    const std::string text = command + ": " + error + (detail.empty() ? "" : " (" + detail + ")");
    if (error == "DeviceLocked")
        return std::make_exception_ptr(DeviceFailure(DeviceFailureKind::PasscodeProtected, text));
    if (error == "DeveloperModeIsNotEnabled" || detail.find("Developer Mode") != std::string::npos)
        return std::make_exception_ptr(DeviceFailure(DeviceFailureKind::DeveloperModeDisabled, text));
    if (detail.find("already mounted") != std::string::npos || error == "ImageAlreadyMounted")
        return std::make_exception_ptr(BridgeFailure("AlreadyMountedError", text));
    if (command == "UnmountImage" && (detail.find("no matching entry") != std::string::npos || error == "ImageNotMounted"))
        return std::make_exception_ptr(BridgeFailure("NotMountedError", text));
    if (command == "QueryPersonalizationManifest")
        return std::make_exception_ptr(BridgeFailure("MissingManifestError", text));
    return std::make_exception_ptr(BridgeFailure("ImageMounterError", text));
}

std::vector<std::string> lookupSignatures(const Value& reply)
{
    std::vector<std::string> signatures;
    const Value* list = reply.find("ImageSignature");
    if (list != nullptr && list->kind() == Value::Array) {
        for (const Value& item : list->array()) {
            if (item.kind() == Value::Data)
                signatures.push_back(plist::decodeBase64(item.text()).value_or(std::string()));
        }
    } else if (list != nullptr && list->kind() == Value::Data) {
        signatures.push_back(plist::decodeBase64(list->text()).value_or(std::string()));
    }
    return signatures;
}

Value::ArrayType mountedEntries(const Value& reply)
{
    const Value* list = reply.find("EntryList");
    if (list == nullptr || list->kind() != Value::Array)
        return {};
    return list->array();
}

ImageMounterClient::ImageMounterClient(std::unique_ptr<services::ServiceConnection> connection)
    : connection_(std::move(connection))
{
}

asio::awaitable<Value> ImageMounterClient::command(Value::DictionaryType fields)
{
    const std::string name = fields.contains("Command") ? fields.at("Command").textOr("") : std::string();
    co_await connection_->sendPlist(Value(std::move(fields)));
    Value reply = co_await connection_->receivePlist();
    if (reply.kind() != Value::Dictionary)
        throw BridgeFailure("ImageMounterError", name + " answered with something other than a dictionary");
    if (reply.find("Error") != nullptr)
        std::rethrow_exception(imageMounterFailure(name, reply));
    co_return reply;
}

asio::awaitable<std::vector<std::string>> ImageMounterClient::lookup_image(const std::string& imageType)
{
    Value::DictionaryType fields;
    fields.emplace("Command", Value("LookupImage"));
    fields.emplace("ImageType", Value(imageType));
    const Value reply = co_await command(std::move(fields));
    co_return lookupSignatures(reply);
}

asio::awaitable<Value::ArrayType> ImageMounterClient::copy_devices()
{
    Value::DictionaryType fields;
    fields.emplace("Command", Value("CopyDevices"));
    const Value reply = co_await command(std::move(fields));
    co_return mountedEntries(reply);
}

asio::awaitable<std::string> ImageMounterClient::query_personalization_manifest(const std::string& imageDigest)
{
    Value::DictionaryType fields;
    fields.emplace("Command", Value("QueryPersonalizationManifest"));
    fields.emplace("PersonalizedImageType", Value("DeveloperDiskImage"));
    fields.emplace("ImageType", Value("DeveloperDiskImage"));
    fields.emplace("ImageSignature", bytesValue(imageDigest));
    const Value reply = co_await command(std::move(fields));
    std::string manifest = bytesAt(reply, "ImageSignature");
    if (manifest.empty())
        throw BridgeFailure("MissingManifestError", "QueryPersonalizationManifest answered without a manifest");
    co_return manifest;
}

asio::awaitable<Value> ImageMounterClient::query_personalization_identifiers()
{
    Value::DictionaryType fields;
    fields.emplace("Command", Value("QueryPersonalizationIdentifiers"));
    const Value reply = co_await command(std::move(fields));
    const Value* identifiers = reply.find("PersonalizationIdentifiers");
    if (identifiers == nullptr || identifiers->kind() != Value::Dictionary)
        throw BridgeFailure("ImageMounterError", "QueryPersonalizationIdentifiers answered without identifiers");
    co_return *identifiers;
}

asio::awaitable<std::string> ImageMounterClient::query_nonce(const std::string& domain)
{
    Value::DictionaryType fields;
    fields.emplace("Command", Value("QueryNonce"));
    fields.emplace("PersonalizedImageType", Value(domain));
    const Value reply = co_await command(std::move(fields));
    std::string nonce = bytesAt(reply, "PersonalizationNonce");
    if (nonce.empty())
        throw BridgeFailure("ImageMounterError", "QueryNonce answered without a nonce");
    co_return nonce;
}

asio::awaitable<void> ImageMounterClient::upload_image(const std::string& imageType, const std::string& image,
                                                       const std::string& signature)
{
    Value::DictionaryType fields;
    fields.emplace("Command", Value("ReceiveBytes"));
    fields.emplace("ImageType", Value(imageType));
    fields.emplace("ImageSize", Value(static_cast<std::int64_t>(image.size())));
    fields.emplace("ImageSignature", bytesValue(signature));
    expectStatus("ReceiveBytes", co_await command(std::move(fields)), "ReceiveBytesAck");
    constexpr std::size_t piece = 65536;
    for (std::size_t offset = 0; offset < image.size(); offset += piece)
        co_await connection_->send(std::string_view(image).substr(offset, piece));
    const Value done = co_await connection_->receivePlist();
    if (done.find("Error") != nullptr)
        std::rethrow_exception(imageMounterFailure("ReceiveBytes", done));
    expectStatus("ReceiveBytes", done, "Complete");
}

asio::awaitable<void> ImageMounterClient::mount_image(const std::string& imageType, const std::string& signature,
                                                      const std::string& trustCache)
{
    Value::DictionaryType fields;
    fields.emplace("Command", Value("MountImage"));
    fields.emplace("ImageType", Value(imageType));
    fields.emplace("ImageSignature", bytesValue(signature));
    if (!trustCache.empty())
        fields.emplace("ImageTrustCache", bytesValue(trustCache));
    expectStatus("MountImage", co_await command(std::move(fields)), "Complete");
}

asio::awaitable<void> ImageMounterClient::unmount_image(const std::string& mountPath)
{
    Value::DictionaryType fields;
    fields.emplace("Command", Value("UnmountImage"));
    fields.emplace("MountPath", Value(mountPath));
    expectStatus("UnmountImage", co_await command(std::move(fields)), "Complete");
}

asio::awaitable<void> ImageMounterClient::close()
{
    try {
        Value::DictionaryType fields;
        fields.emplace("Command", Value("Hangup"));
        co_await connection_->sendPlist(Value(std::move(fields)));
    } catch (const BridgeFailure&) {
        // The phone may already have gone; the close below still ends the socket.
    }
    co_await connection_->close();
}

} // namespace bridge::ddi
