#pragma once
// The phone's image-mounter service ("com.apple.mobile.mobile_image_mounter") on a lockdown
// service connection: one property-list command and its reply at a time, the image itself sent
// raw after the phone acknowledged its size. Loop thread only.
#include "services/ServiceConnection.h"

#include "device/PropertyList.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

namespace bridge::ddi {

inline constexpr char kImageMounterService[] = "com.apple.mobile.mobile_image_mounter";
inline constexpr char kPersonalizedImageType[] = "Personalized";
inline constexpr char kDeveloperMountPath[] = "/System/Developer";

// The failure kinds of the service the mount sequence tells apart ("AlreadyMountedError",
// "NotMountedError", "MissingManifestError"); every other refusal is "ImageMounterError".
bool isMounterFailure(const std::exception_ptr& failure, std::string_view kind);

// The phone's refusal of a command as the bridge's failure: a DeviceFailure for a locked phone or
// Developer Mode off, else one of the kinds above.
std::exception_ptr imageMounterFailure(const std::string& command, const plist::Value& reply);

// The mounted images' signatures in a LookupImage reply (an array of data, or one data value).
std::vector<std::string> lookupSignatures(const plist::Value& reply);
// The entries of a CopyDevices reply; none when it has no list.
plist::Value::ArrayType mountedEntries(const plist::Value& reply);

class ImageMounterClient {
public:
    explicit ImageMounterClient(std::unique_ptr<services::ServiceConnection> connection);

    // One command and its reply; a reply with "Error" throws its failure.
    asio::awaitable<plist::Value> command(plist::Value::DictionaryType fields);
    // The signatures of the mounted images of `imageType`.
    asio::awaitable<std::vector<std::string>> lookup_image(const std::string& imageType);
    asio::awaitable<plist::Value::ArrayType> copy_devices();
    // The phone's stored manifest for the image whose SHA-384 digest is `imageDigest`.
    asio::awaitable<std::string> query_personalization_manifest(const std::string& imageDigest);
    asio::awaitable<plist::Value> query_personalization_identifiers();
    asio::awaitable<std::string> query_nonce(const std::string& domain);
    asio::awaitable<void> upload_image(const std::string& imageType, const std::string& image,
                                       const std::string& signature);
    asio::awaitable<void> mount_image(const std::string& imageType, const std::string& signature,
                                      const std::string& trustCache);
    asio::awaitable<void> unmount_image(const std::string& mountPath);
    // "Hangup", then the connection's close.
    asio::awaitable<void> close();
    services::ServiceConnection& connection() { return *connection_; }

private:
    std::unique_ptr<services::ServiceConnection> connection_;
};

} // namespace bridge::ddi
