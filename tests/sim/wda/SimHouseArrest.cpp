#include "sim/wda/SimHouseArrest.h"

#include "sim/usbmux/PlistFrames.h"
#include "sim/usbmux/SimTlsServer.h"

namespace tavrin::sim {
namespace {

using Value = plist::Value;

std::string frame(const std::string& key, const std::string& value)
{
    Value::DictionaryType fields;
    fields.emplace(key, Value(value));
    return transport::encodeLockdownFrame(plist::serialize(Value(std::move(fields))));
}

class HouseArrestService final : public PortService {
public:
    explicit HouseArrestService(SimContainers containers) : containers_(std::move(containers)) {}

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        if (afc_)
            return afc_->received(bytes);
        pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        Value request;
        const FrameRead read = takePlistFrame(pending_, request);
        if (read == FrameRead::Broken)
            return {{}, true};
        if (read == FrameRead::Partial)
            return {};
        const std::string command = request.find("Command") ? request.find("Command")->textOr("") : "";
        const std::string bundleId = request.find("Identifier") ? request.find("Identifier")->textOr("") : "";
        const auto container = containers_.find(bundleId);
        std::string answer;
        if (command != "VendContainer") {
            answer = frame("Error", "UnknownCommand");
        } else if (container == containers_.end()) {
            answer = frame("Error", "ApplicationLookupFailed");
        } else {
            answer = frame("Status", "Complete");
            // From here on the connection carries AFC; bytes already sent belong to it.
            afc_ = afcService(container->second);
            if (!pending_.empty()) {
                const PortServiceOutput rest = afc_->received(
                    std::span(reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()));
                pending_.clear();
                answer.append(rest.bytes.begin(), rest.bytes.end());
                return {std::vector<std::uint8_t>(answer.begin(), answer.end()), rest.close};
            }
        }
        return {std::vector<std::uint8_t>(answer.begin(), answer.end()), false};
    }

private:
    SimContainers containers_;
    std::string pending_;
    std::unique_ptr<PortService> afc_;
};

} // namespace

void addHouseArrest(SimulatedPhone& phone, SimContainers containers)
{
    phone.services.push_back({kHouseArrestServiceName, kHouseArrestPort, false});
    phone.serviceBehaviours[kHouseArrestServiceName] = [containers](std::unique_ptr<SimTlsServer>) {
        return std::make_unique<HouseArrestService>(containers);
    };
}

} // namespace tavrin::sim
