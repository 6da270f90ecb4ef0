#include "sim/wda/SimInstallationProxy.h"

#include "sim/usbmux/PlistFrames.h"
#include "sim/usbmux/SimTlsServer.h"

#include "device/LockdownFrame.h"
#include "device/PropertyList.h"

namespace tavrin::sim {
namespace {

using Value = plist::Value;

Value record(const SimApplication& application)
{
    Value::DictionaryType fields;
    fields.emplace("CFBundleIdentifier", Value(application.bundleId));
    fields.emplace("CFBundleExecutable", Value(application.executable));
    fields.emplace("CFBundleDisplayName", Value(application.displayName));
    fields.emplace("CFBundleName", Value(application.displayName));
    fields.emplace("CFBundleShortVersionString", Value("1.0"));
    fields.emplace("CFBundleVersion", Value("1"));
    fields.emplace("ApplicationType", Value(application.applicationType));
    fields.emplace("Path", Value(applicationPath(application)));
    fields.emplace("Container", Value(containerPath(application)));
    fields.emplace("SignerIdentity", Value("Apple Development: Simulated Developer (S1MU1ATED0)"));
    return Value(std::move(fields));
}

std::string frame(Value::DictionaryType fields)
{
    return transport::encodeLockdownFrame(plist::serialize(Value(std::move(fields))));
}

class InstallationProxyService final : public PortService {
public:
    InstallationProxyService(std::vector<SimApplication> applications, bool silent)
        : applications_(std::move(applications)), silent_(silent)
    {
    }

    PortServiceOutput received(std::span<const std::uint8_t> bytes) override
    {
        if (silent_)
            return {};
        pending_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        std::string answers;
        Value request;
        for (;;) {
            const FrameRead read = takePlistFrame(pending_, request);
            if (read == FrameRead::Broken)
                return {{}, true};
            if (read == FrameRead::Partial)
                break;
            answers += answer(request);
        }
        return {std::vector<std::uint8_t>(answers.begin(), answers.end()), false};
    }

private:
    std::string answer(const Value& request)
    {
        const std::string command = request.find("Command") ? request.find("Command")->textOr("") : "";
        if (command == "Browse") {
            std::string answers;
            const std::size_t total = applications_.size();
            for (std::size_t at = 0; at < total; at += 2) {
                Value::ArrayType chunk;
                for (std::size_t i = at; i < std::min(total, at + 2); ++i)
                    chunk.push_back(record(applications_[i]));
                Value::DictionaryType reply;
                reply.emplace("Status", Value("BrowsingApplications"));
                reply.emplace("CurrentIndex", Value(static_cast<std::int64_t>(at)));
                reply.emplace("CurrentAmount", Value(static_cast<std::int64_t>(chunk.size())));
                reply.emplace("Total", Value(static_cast<std::int64_t>(total)));
                reply.emplace("CurrentList", Value(std::move(chunk)));
                answers += frame(std::move(reply));
            }
            Value::DictionaryType done;
            done.emplace("Status", Value("Complete"));
            return answers + frame(std::move(done));
        }
        if (command == "Lookup") {
            Value::DictionaryType result;
            for (const SimApplication& application : applications_)
                result.emplace(application.bundleId, record(application));
            Value::DictionaryType reply;
            reply.emplace("LookupResult", Value(std::move(result)));
            reply.emplace("Status", Value("Complete"));
            return frame(std::move(reply));
        }
        Value::DictionaryType refusal;
        refusal.emplace("Error", Value("UnknownCommand"));
        return frame(std::move(refusal));
    }

    std::vector<SimApplication> applications_;
    bool silent_;
    std::string pending_;
};

} // namespace

SimApplication runnerApplication(std::string bundleId)
{
    return {std::move(bundleId), "WebDriverAgentRunner-Runner", "WebDriverAgentRunner-Runner"};
}

SimApplication plainApplication(std::string bundleId)
{
    return {std::move(bundleId), "Notes", "Notes"};
}

std::unique_ptr<PortService> installationProxyService(std::vector<SimApplication> applications, bool silent)
{
    return std::make_unique<InstallationProxyService>(std::move(applications), silent);
}

void addInstallationProxy(SimulatedPhone& phone, std::vector<SimApplication> applications, bool silent)
{
    phone.services.push_back({kInstallationProxyServiceName, kInstallationProxyPort, false});
    phone.serviceBehaviours[kInstallationProxyServiceName] = [applications, silent](std::unique_ptr<SimTlsServer>) {
        return installationProxyService(applications, silent);
    };
}

} // namespace tavrin::sim
