#include "ddi/DeveloperImageEnvironment.h"

#include "ddi/CryptexBundle.h"
#include "ddi/CryptexBundleFetcher.h"
#include "ddi/CryptexServiceClient.h"
#include "ddi/DdiRejection.h"
#include "ddi/DdiSettings.h"

namespace bridge::ddi {

std::shared_ptr<DeveloperImageEnvironment> systemDeveloperImageEnvironment(const BridgeLimits& limits)
{
    auto environment = std::make_shared<DeveloperImageEnvironment>();
    const DdiSettings settings = loadDdiSettings(defaultDdiSettingsFile());
    environment->limits = limits;
    environment->signingServer = {settings.signingServer, settings.caFile};
    const DdiNetwork network{settings, configuredDdiReference(settings), limits};
    const DdiCache cache(personalizedDdiCacheDirectory(), std::string(kPinnedBuild));
    environment->fetch = [network, cache](const DdiFetchRequest& request) {
        PersonalizedDdiFetcher fetcher(network, cache);
        return fetcher.fetchAutomatic(request);
    };
    environment->recordRejection = [cache, lifetime = limits.ddiRejectionLifetime](
                                       const DdiBundlePaths& bundle, const std::string& code,
                                       const std::optional<std::string>& scope) {
        DdiRejectionRecords(cache, lifetime).record(bundle, code, scope);
    };
    const CryptexFetch cryptex{settings, limits, cryptexFolderBesideProgram(), cryptexCacheFolder(settings.cryptex)};
    environment->fetchCryptexBundle = [cryptex](const std::atomic<bool>& cancelled) {
        return fetch_cryptex_bundle(cryptex, cancelled);
    };
    environment->cryptex = std::make_shared<RemoteXpcCryptexClient>();
    return environment;
}

} // namespace bridge::ddi
