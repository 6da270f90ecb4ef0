#pragma once
// The bridge's personalized image mounter: the phone's image-mounter service over a lockdown,
// its mount sequence as four bounded steps with a status each, the signing ticket fetched by
// the bridge itself, and the failure mapping every developer-image path shares.
#include "BridgeErrors.h"
#include "BridgeLimits.h"
#include "ddi/ImageMounterClient.h"
#include "ddi/TicketRequest.h"
#include "session/BridgeLockdownClient.h"

#include <asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bridge::ddi {

// The stable code of a device-services failure, as a BridgePrerequisiteError with the message
// "DDI device operation failed (<kind>)."; nothing for a failure that has no such code.
std::optional<BridgePrerequisiteError> device_failure(const std::exception_ptr& failure);
// Throws the mapping of `failure` when it has one.
void throwDeviceFailure(const std::exception_ptr& failure);
// "<kind>: <text>", the text cut to 180 characters.
std::string failureSummary(const std::exception_ptr& failure);

class PersonalizedImageMounter {
public:
    using StatusReporter = std::function<asio::awaitable<void>(const std::string&)>;

    PersonalizedImageMounter(BridgeLockdownClient& lockdown, BridgeLimits limits, SigningServer server);

    StatusReporter report_status;

    // The service's start on the lockdown; the mounter is open afterwards.
    asio::awaitable<void> open();
    asio::awaitable<void> close();
    // Drops the service's connection at once.
    void abort();
    bool isOpen() const { return client_ != nullptr; }

    asio::awaitable<bool> is_image_mounted();
    asio::awaitable<plist::Value::ArrayType> copy_devices();
    asio::awaitable<void> unmount_image();

    // The four steps of the mount sequence, each through _phase.
    asio::awaitable<std::string> query_personalization_manifest(const std::string& imageDigest);
    asio::awaitable<std::string> get_manifest_from_tss(const plist::Value& buildManifest);
    asio::awaitable<void> upload_image(const std::string& image, const std::string& manifest);
    asio::awaitable<void> mount_image(const std::string& manifest, const std::string& trustCache);

    // The whole sequence for a bundle: the stored manifest or a new ticket, upload, mount. A
    // phone with an image mounted already fails with "AlreadyMountedError".
    asio::awaitable<void> mount(const std::filesystem::path& image, const std::filesystem::path& buildManifest,
                                const std::filesystem::path& trustCache);

private:
    // A step's status code, limit and failure codes.
    struct Phase {
        std::string status;
        BridgeLimits::Duration limit;
        std::string timeoutCode;
        std::string failureCode;
    };
    template <typename T>
    asio::awaitable<T> _phase(const Phase& phase, const std::function<asio::awaitable<T>()>& operation);
    ImageMounterClient& client();

    BridgeLockdownClient& lockdown_;
    BridgeLimits limits_;
    SigningServer server_;
    std::unique_ptr<ImageMounterClient> client_;
};

// Opens the mounter within the service limit, runs `body` with it, and closes it within 3 s on
// every way out; a close that fails or hangs is logged and the connection dropped.
asio::awaitable<void> bounded_mounter(PersonalizedImageMounter& mounter, const BridgeLimits& limits,
                                      const std::function<asio::awaitable<void>()>& body);

} // namespace bridge::ddi
