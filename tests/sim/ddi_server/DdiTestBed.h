#pragma once
// The image download's test bed: a test CA and server certificate made by openssl, a fixture
// bundle with its digests, and HTTPS hosts (tests/sim/ddi_server) on addresses of a private
// loopback network, so the repository's API, its raw endpoint and the mirrors are each a host of
// their own and nothing leaves the machine.
#include "ddi/DdiSettings.h"
#include "ddi/PersonalizedDdiAsset.h"

#include "platform/process.h"
#include "support/TempDir.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::test {

inline constexpr const char* kApiHost = "127.0.0.2";
inline constexpr const char* kRawHost = "127.0.0.3";
inline constexpr const char* kRevision = "0123456789abcdef0123456789abcdef01234567";
inline constexpr const char* kMainRevision = "89abcdef0123456789abcdef0123456789abcdef";
// A mirror with an internationalised name, and the name's ASCII form that resolvers and
// certificates carry.
inline constexpr const char* kIdnMirrorHost = "b\u00fccher-spiegel.test";
inline constexpr const char* kIdnMirrorAsciiHost = "xn--bcher-spiegel-wob.test";

// One HTTPS host; its process ends through the shared child-ending helper when the object goes.
class DdiHttpsHost {
public:
    DdiHttpsHost(const std::filesystem::path& folder, std::string address, const nlohmann::json& routes,
                 const std::filesystem::path& cert, const std::filesystem::path& key);
    ~DdiHttpsHost();
    DdiHttpsHost(const DdiHttpsHost&) = delete;
    DdiHttpsHost& operator=(const DdiHttpsHost&) = delete;

    const std::string& address() const { return address_; }
    // The request lines so far ("GET <path> <range> <auth>").
    std::vector<std::string> requests() const;
    bool started() const { return started_; }

private:
    std::string address_;
    std::filesystem::path log_;
    std::unique_ptr<platform::process::Process> process_;
    bool started_ = false;
};

class DdiTestBed {
public:
    // Image of `imageSize` random bytes; the manifest names `build`.
    explicit DdiTestBed(std::size_t imageSize = 300000, const std::string& build = "27A5228h");

    bool ready() const { return ready_; }
    const std::filesystem::path& folder() const { return temp_.path(); }
    std::filesystem::path cacheDirectory() const { return temp_ / "home" / "Xcode_iOS_DDI_Personalized"; }
    const bridge::ddi::DdiAssets& assets() const { return assets_; }
    std::filesystem::path fixture(std::string_view localName) const { return temp_ / "fixture" / std::string(localName); }
    // A file with other content of the same size (a planted image).
    std::filesystem::path writeFile(const std::string& name, const std::string& bytes) const;

    // Routes of the raw layout of the fixture at `revision` (with range support when asked).
    nlohmann::json rawRoutes(const std::string& revision, const std::string& prefix = "", bool ranges = true) const;
    // Routes of the API: the commit of `reference` and the contents listing.
    nlohmann::json apiRoutes(const std::string& reference, const std::string& revision) const;
    std::string rawPath(const std::string& revision, std::string_view upstream) const;

    std::unique_ptr<DdiHttpsHost> startHost(const std::string& address, const nlohmann::json& routes);
    std::filesystem::path certificate() const { return temp_ / "pki" / "server.pem"; }
    std::filesystem::path certificateKey() const { return temp_ / "pki" / "server.key"; }

    // Settings with the pinned set of the fixture and the given mirror prefixes.
    bridge::ddi::DdiSettings settings(std::vector<std::string> mirrors = {}) const;

private:
    TempDir temp_;
    bool ready_ = false;
    bridge::ddi::DdiAssets assets_;
    int hostCount_ = 0;
};

} // namespace tavrin::test
