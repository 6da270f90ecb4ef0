#include "sim/ddi_server/DdiTestBed.h"

#include "sim/ddi_server/ReadyFileServer.h"

#include "ddi/DdiDigests.h"
#include "support/ChildProgram.h"
#include "support/ProcessReaper.h"

#include <fstream>
#include <random>

namespace tavrin::test {
namespace fs = std::filesystem;

namespace {

bool run(const std::vector<std::string>& argv)
{
    const auto result = runChildProgram(argv);
    return result.exitCode == 0;
}

std::string manifestText(const std::string& build)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict><key>BuildIdentities</key><array/>"
           "<key>ProductBuildVersion</key><string>" + build + "</string>"
           "<key>ProductVersion</key><string>26.0</string></dict></plist>\n";
}

} // namespace

DdiHttpsHost::DdiHttpsHost(const fs::path& folder, std::string address, const nlohmann::json& routes,
                           const fs::path& cert, const fs::path& key)
    : address_(std::move(address)), log_(folder / (address_ + ".log"))
{
    const fs::path routesFile = folder / (address_ + ".routes.json");
    const fs::path readyFile = folder / (address_ + ".ready");
    std::ofstream(routesFile) << routes.dump();
    std::ofstream(log_).flush();
    ReadyFileServer server = startReadyFileServer(
        TAVRIN_DDI_SERVER_SCRIPT,
        {"--bind", address_, "--port", "443", "--cert", cert.string(), "--key", key.string(), "--routes",
         routesFile.string(), "--log", log_.string()},
        readyFile);
    process_ = std::move(server.process);
    started_ = server.port.has_value();
}

DdiHttpsHost::~DdiHttpsHost()
{
    // The host ends when its input closes.
    endChild(process_.get(), Ask::CloseInput);
}

std::vector<std::string> DdiHttpsHost::requests() const
{
    std::vector<std::string> lines;
    std::ifstream file(log_);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

DdiTestBed::DdiTestBed(std::size_t imageSize, const std::string& build)
{
    fs::create_directories(temp_ / "fixture");
    fs::create_directories(temp_ / "pki");
    std::mt19937 random(12345);
    std::string image(imageSize, '\0');
    for (char& c : image)
        c = static_cast<char>(random() & 0xff);
    std::ofstream(fixture("Image.dmg"), std::ios::binary) << image;
    std::ofstream(fixture("BuildManifest.plist"), std::ios::binary) << manifestText(build);
    std::ofstream(fixture("Image.trustcache"), std::ios::binary) << std::string(1895, 'T');
    for (std::size_t i = 0; i < 3; ++i) {
        const fs::path file = fixture(bridge::ddi::kBundleLocalNames[i]);
        const auto size = static_cast<std::int64_t>(fs::file_size(file));
        assets_.push_back({std::string(bridge::ddi::kBundleLocalNames[i]), std::string(bridge::ddi::kBundleUpstreamNames[i]),
                           bridge::ddi::gitBlobSha1File(file, size), size, bridge::ddi::sha256File(file), kRevision});
    }
    const fs::path pki = temp_ / "pki";
    std::string addresses = std::string("subjectAltName=DNS:") + kIdnMirrorAsciiHost;
    for (int i = 1; i < 255; ++i)
        addresses += ",IP:127.0.0." + std::to_string(i);
    std::ofstream(pki / "ext.cnf") << addresses << "\n";
    const auto openssl = findProgram("openssl").value_or("/usr/bin/openssl").string();
    ready_ = run({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                  "-keyout", (pki / "ca.key").string(), "-out", (pki / "ca.pem").string(), "-days", "2", "-subj",
                  "/CN=Tavrin Test CA"})
        && run({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                (pki / "server.key").string(), "-out", (pki / "server.csr").string(), "-subj", "/CN=ddi test host"})
        && run({openssl, "x509", "-req", "-in", (pki / "server.csr").string(), "-CA", (pki / "ca.pem").string(),
                "-CAkey", (pki / "ca.key").string(), "-CAcreateserial", "-out", (pki / "server.pem").string(),
                "-days", "2", "-extfile", (pki / "ext.cnf").string()});
}

fs::path DdiTestBed::writeFile(const std::string& name, const std::string& bytes) const
{
    const fs::path file = temp_ / "fixture" / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

std::string DdiTestBed::rawPath(const std::string& revision, std::string_view upstream) const
{
    return "/tavrin-test/ddi/" + revision + "/PersonalizedImages/Xcode_iOS_DDI_Personalized/" + std::string(upstream);
}

nlohmann::json DdiTestBed::rawRoutes(const std::string& revision, const std::string& prefix, bool ranges) const
{
    nlohmann::json routes = nlohmann::json::object();
    for (std::size_t i = 0; i < 3; ++i)
        routes[prefix + rawPath(revision, bridge::ddi::kBundleUpstreamNames[i])] = {
            {"file", fixture(bridge::ddi::kBundleLocalNames[i]).string()}, {"ranges", ranges}};
    return routes;
}

nlohmann::json DdiTestBed::apiRoutes(const std::string& reference, const std::string& revision) const
{
    nlohmann::json routes = nlohmann::json::object();
    routes["/repos/tavrin-test/ddi/commits/" + reference] = {{"json", {{"sha", revision}}}};
    nlohmann::json listing = nlohmann::json::array();
    for (const auto& asset : assets_)
        listing.push_back({{"name", asset.upstream_name}, {"size", asset.size}, {"sha", asset.blob_id}, {"type", "file"}});
    routes["/repos/tavrin-test/ddi/contents/PersonalizedImages/Xcode_iOS_DDI_Personalized"] = {{"json", listing}};
    for (std::size_t i = 0; i < 3; ++i)
        routes["/repos/tavrin-test/ddi/git/blobs/" + assets_[i].blob_id] = {
            {"file", fixture(assets_[i].local_name).string()}};
    return routes;
}

std::unique_ptr<DdiHttpsHost> DdiTestBed::startHost(const std::string& address, const nlohmann::json& routes)
{
    return std::make_unique<DdiHttpsHost>(temp_.path(), address, routes, certificate(), certificateKey());
}

bridge::ddi::DdiSettings DdiTestBed::settings(std::vector<std::string> mirrors) const
{
    bridge::ddi::DdiSettings settings;
    settings.owner = "tavrin-test";
    settings.repository = "ddi";
    settings.apiHost = kApiHost;
    settings.rawHost = kRawHost;
    settings.mirrors = std::move(mirrors);
    settings.pinnedRevision = kRevision;
    settings.pinnedAssets = assets_;
    settings.caFile = temp_ / "pki" / "ca.pem";
    return settings;
}

} // namespace tavrin::test
