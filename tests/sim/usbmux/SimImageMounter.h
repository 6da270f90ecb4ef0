#pragma once
// The simulated phone's image-mounter service: lookups and the mounted-image list, the
// personalization identifiers, nonce and stored manifests, the raw upload after its
// acknowledgement, mount and unmount. Its state belongs to the phone, so it outlives every
// connection, and whoever publishes the phone's HID services watches it.
#include "sim/usbmux/PortService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tavrin::sim {

inline constexpr char kImageMounterServiceName[] = "com.apple.mobile.mobile_image_mounter";

struct SimDeveloperImage {
    mutable std::mutex lock;
    // Set: an image is mounted (what LookupImage and CopyDevices report).
    bool mounted = false;
    std::string mountedType;
    std::string mountedSignature;
    // LookupImage says mounted while CopyDevices lists nothing (and the opposite).
    bool lookupOnly = false;
    bool listOnly = false;
    // Manifests the phone has stored, by the image's SHA-384 digest.
    std::map<std::string, std::string> storedManifests;
    // What the last upload carried.
    std::string uploadedImage;
    std::string uploadedSignature;
    std::string uploadedType;
    std::string mountedTrustCache;
    int uploads = 0;
    int mounts = 0;
    int unmounts = 0;
    // MountImage answers with this error when set ("" = mount).
    std::string mountError;
    std::string mountDetail;
    // The phone never answers this command (e.g. "MountImage"), for limits.
    std::string stallCommand;
    bool developerMode = true;
    std::int64_t boardId = 0x0C;
    std::int64_t chipId = 0x8110;
    std::string nonce = std::string(32, '\x5A');
    // Runs (under no lock) after every mount or unmount, with the new state.
    std::function<void(bool mounted)> onMountChanged;

    bool isMounted() const
    {
        std::lock_guard guard(lock);
        return mounted;
    }
};

PortServiceFactory imageMounterService(std::shared_ptr<SimDeveloperImage> image, std::string productType);

} // namespace tavrin::sim
