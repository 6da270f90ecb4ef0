#include "sim/usbmux/SimImageMounter.h"
#include "sim/usbmux/PlistFrames.h"

#include "device/Base64.h"
#include "device/LockdownFrame.h"
#include "device/PropertyList.h"

#include <algorithm>
#include <optional>

namespace tavrin::sim {
namespace {

using plist::Value;

constexpr char kMountPath[] = "/System/Developer";

Value dictionary(std::initializer_list<std::pair<const std::string, Value>> entries)
{
    return Value(Value::DictionaryType(entries));
}

Value bytesValue(std::string_view bytes)
{
    return Value::data(plist::encodeBase64(bytes));
}

std::string textOf(const Value& message, std::string_view key)
{
    const Value* value = message.find(key);
    return value == nullptr ? std::string() : value->textOr("");
}

std::string bytesOf(const Value& message, std::string_view key)
{
    const Value* value = message.find(key);
    if (value == nullptr || value->kind() != Value::Data)
        return {};
    return plist::decodeBase64(value->text()).value_or(std::string());
}

Value refusal(const std::string& error, const std::string& detail = {})
{
    Value reply = dictionary({{"Error", Value(error)}});
    if (!detail.empty())
        reply.dictionary().emplace("DetailedError", Value(detail));
    return reply;
}

Value complete()
{
    return dictionary({{"Status", Value("Complete")}});
}

class ImageMounterSession final : public PortService {
public:
    ImageMounterSession(std::shared_ptr<SimDeveloperImage> image, std::string productType)
        : image_(std::move(image)), productType_(std::move(productType))
    {
    }

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        PortServiceOutput output;
        pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string answers;
        while (!stalled_ && !output.close) {
            if (uploadLeft_ > 0) {
                const std::size_t take = std::min<std::size_t>(uploadLeft_, pending_.size());
                upload_.append(pending_, 0, take);
                pending_.erase(0, take);
                uploadLeft_ -= take;
                if (uploadLeft_ > 0)
                    break;
                finishUpload();
                answers += transport::encodeLockdownFrame(plist::serialize(complete()));
                continue;
            }
            Value request;
            const FrameRead read = takePlistFrame(pending_, request);
            if (read == FrameRead::Broken)
                output.close = true;
            if (read != FrameRead::Complete)
                break;
            const std::string command = textOf(request, "Command");
            {
                std::lock_guard guard(image_->lock);
                if (!image_->stallCommand.empty() && image_->stallCommand == command) {
                    stalled_ = true;
                    break;
                }
            }
            std::optional<Value> reply = answer(command, request, output.close);
            if (reply)
                answers += transport::encodeLockdownFrame(plist::serialize(*reply));
        }
        output.bytes.assign(answers.begin(), answers.end());
        return output;
    }

private:
    std::optional<Value> answer(const std::string& command, const Value& request, bool& close)
    {
        std::optional<bool> changed;
        std::optional<Value> reply;
        {
            std::lock_guard guard(image_->lock);
            reply = answerLocked(command, request, close, changed);
        }
        if (changed && image_->onMountChanged)
            image_->onMountChanged(*changed);
        return reply;
    }

    std::optional<Value> answerLocked(const std::string& command, const Value& request, bool& close,
                                      std::optional<bool>& changed)
    {
        SimDeveloperImage& image = *image_;
        if (command == "Hangup") {
            close = true;
            return dictionary({{"Goodbye", Value(true)}});
        }
        if (command == "LookupImage") {
            Value::ArrayType signatures;
            const std::string type = textOf(request, "ImageType");
            if ((image.mounted && !image.listOnly && (type.empty() || type == image.mountedType)) || image.lookupOnly)
                signatures.push_back(bytesValue(image.mountedSignature.empty() ? "signature" : image.mountedSignature));
            return dictionary({{"ImageSignature", Value(std::move(signatures))}, {"Status", Value("Complete")}});
        }
        if (command == "CopyDevices") {
            Value::ArrayType entries;
            if ((image.mounted && !image.lookupOnly) || image.listOnly)
                entries.push_back(dictionary({{"DiskImageType", Value(image.mountedType.empty() ? "Personalized" : image.mountedType)},
                                              {"IsMounted", Value(true)},
                                              {"MountPath", Value(kMountPath)}}));
            return dictionary({{"EntryList", Value(std::move(entries))}, {"Status", Value("Complete")}});
        }
        if (command == "QueryPersonalizationIdentifiers")
            return dictionary({{"PersonalizationIdentifiers",
                                dictionary({{"Ap,OSLongVersion", Value("17.4")},
                                            {"Ap,ProductType", Value(productType_)},
                                            {"Ap,SDKPlatform", Value("iphoneos")},
                                            {"Ap,Target", Value("D63AP")},
                                            {"BoardId", Value(image.boardId)},
                                            {"ChipID", Value(image.chipId)},
                                            {"SecurityDomain", Value(1)}})},
                               {"Status", Value("Complete")}});
        if (command == "QueryNonce")
            return dictionary({{"PersonalizationNonce", bytesValue(image.nonce)}, {"Status", Value("Complete")}});
        if (command == "QueryPersonalizationManifest") {
            const auto found = image.storedManifests.find(bytesOf(request, "ImageSignature"));
            if (found == image.storedManifests.end())
                return refusal("InternalError", "Failed to find the personalization manifest for this image");
            return dictionary({{"ImageSignature", bytesValue(found->second)}, {"Status", Value("Complete")}});
        }
        if (command == "ReceiveBytes") {
            const Value* size = request.find("ImageSize");
            if (size == nullptr || size->kind() != Value::Integer || size->integer() < 0)
                return refusal("InvalidArgument", "ImageSize is missing");
            uploadLeft_ = static_cast<std::size_t>(size->integer());
            upload_.clear();
            uploadSignature_ = bytesOf(request, "ImageSignature");
            uploadType_ = textOf(request, "ImageType");
            if (uploadLeft_ == 0)
                finishUploadLocked();
            return dictionary({{"Status", Value("ReceiveBytesAck")}});
        }
        if (command == "MountImage") {
            if (!image.developerMode)
                return refusal("DeveloperModeIsNotEnabled", "Developer Mode is not enabled");
            if (image.mounted)
                return refusal("InternalError", "This disk image is already mounted at /System/Developer");
            if (!image.mountError.empty())
                return refusal(image.mountError, image.mountDetail);
            const std::string signature = bytesOf(request, "ImageSignature");
            if (image.uploads == 0 || signature.empty() || signature != image.uploadedSignature)
                return refusal("InternalError", "The image signature does not match the uploaded image");
            const std::string type = textOf(request, "ImageType");
            if (type == "Personalized" && bytesOf(request, "ImageTrustCache").empty())
                return refusal("InternalError", "A personalized image needs its trust cache");
            image.mounted = true;
            image.mountedType = type;
            image.mountedSignature = signature;
            image.mountedTrustCache = bytesOf(request, "ImageTrustCache");
            ++image.mounts;
            changed = true;
            return complete();
        }
        if (command == "UnmountImage") {
            if (!image.mounted || textOf(request, "MountPath") != kMountPath)
                return refusal("InternalError", "There is no matching entry in the device map for " +
                                                    textOf(request, "MountPath") + ".");
            image.mounted = false;
            image.lookupOnly = false;
            ++image.unmounts;
            changed = false;
            return complete();
        }
        return refusal("UnknownCommand");
    }

    void finishUpload()
    {
        std::lock_guard guard(image_->lock);
        finishUploadLocked();
    }

    void finishUploadLocked()
    {
        image_->uploadedImage = upload_;
        image_->uploadedSignature = uploadSignature_;
        image_->uploadedType = uploadType_;
        ++image_->uploads;
    }

    std::shared_ptr<SimDeveloperImage> image_;
    std::string productType_;
    std::string pending_;
    std::string upload_;
    std::string uploadSignature_;
    std::string uploadType_;
    std::size_t uploadLeft_ = 0;
    bool stalled_ = false;
};

} // namespace

PortServiceFactory imageMounterService(std::shared_ptr<SimDeveloperImage> image, std::string productType)
{
    return [image, productType] { return std::make_unique<ImageMounterSession>(image, productType); };
}

} // namespace tavrin::sim
