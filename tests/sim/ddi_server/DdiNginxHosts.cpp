#include "sim/ddi_server/DdiNginxHosts.h"

#include "sim/ddi_server/DdiProxyServer.h"

#include "support/ChildProgram.h"
#include "support/ProcessReaper.h"

#include <fstream>

namespace tavrin::test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

DdiNginxHosts::DdiNginxHosts(const fs::path& folder, const nlohmann::json& routes, std::vector<NginxHost> hosts,
                                 const fs::path& cert, const fs::path& key)
    : folder_(folder / "nginx"), hosts_(std::move(hosts))
{
    const fs::path root = folder_ / "root";
    fs::create_directories(folder_ / "temp");
    for (const auto& [path, route] : routes.items()) {
        // The mirrors' paths hold "//" ("/https://host/..."): nginx keeps it, the file system folds it.
        const fs::path file = root / fs::path(path).relative_path();
        fs::create_directories(file.parent_path());
        if (route.contains("json"))
            std::ofstream(file) << route["json"].dump();
        else
            fs::create_symlink(route.at("file").get<std::string>(), file);
    }
    std::ofstream config(folder_ / "nginx.conf");
    const std::string temp = (folder_ / "temp").string();
    config << "daemon off;\nmaster_process on;\nworker_processes 1;\nuser root;\n"
           << "pid " << (folder_ / "nginx.pid").string() << ";\n"
           << "error_log " << (folder_ / "error.log").string() << " warn;\n"
           << "events { worker_connections 1024; }\n"
           << "http {\n"
           << "  client_body_temp_path " << temp << "/body;\n  proxy_temp_path " << temp << "/proxy;\n"
           << "  fastcgi_temp_path " << temp << "/fastcgi;\n  uwsgi_temp_path " << temp << "/uwsgi;\n"
           << "  scgi_temp_path " << temp << "/scgi;\n"
           << "  log_format host '$request_method $request_uri $http_range $host';\n"
           << "  merge_slashes off;\n  keepalive_timeout 5s;\n  default_type application/octet-stream;\n"
           << "  ssl_certificate " << cert.string() << ";\n  ssl_certificate_key " << key.string() << ";\n";
    for (std::size_t i = 0; i < hosts_.size(); ++i)
        config << "  server { listen " << hosts_[i].address << ":443 ssl; root " << root.string()
               << "; limit_rate " << hosts_[i].rateLimit << "; access_log "
               << (folder_ / ("host-" + std::to_string(i) + ".log")).string() << " host; }\n";
    config << "}\n";
    config.close();

    platform::process::LaunchOptions launch;
    launch.program = findProgram("nginx").value_or("/usr/sbin/nginx");
    launch.arguments = {"-p", folder_.string(), "-c", (folder_ / "nginx.conf").string(), "-e",
                        (folder_ / "error.log").string()};
    launch.output = platform::process::Stream::Null;
    launch.error = platform::process::Stream::Null;
    process_ = platform::process::spawn(launch);
    // nginx binds every listening address before it serves: the last one answering means all do.
    started_ = process_ && !hosts_.empty() && waitForTcpListener(hosts_.back().address, 443, 15000ms);
}

DdiNginxHosts::~DdiNginxHosts()
{
    endChild(process_.get());
}

std::vector<std::string> DdiNginxHosts::requests(std::size_t index) const
{
    std::vector<std::string> lines;
    std::ifstream file(folder_ / ("host-" + std::to_string(index) + ".log"));
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tavrin::test
