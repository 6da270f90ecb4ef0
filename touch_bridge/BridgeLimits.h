#pragma once
// Every limit of the bridge in one record, so that a test can shrink the waits (scaled) or the
// queue bounds and still run the real code paths.
#include <chrono>
#include <cstddef>

namespace bridge {

struct BridgeLimits {
    using Duration = std::chrono::steady_clock::duration;

    // Input queue: frames read ahead of the session, and their body bytes.
    std::size_t maxQueuedFrames = 1024;
    std::size_t maxQueuedBodyBytes = 8388608;

    // The whole AirPlay peer resolution.
    Duration peerResolution = std::chrono::seconds(20);
    // One text or pasteboard request.
    Duration clipboardRequest = std::chrono::seconds(30);

    // Developer disk image download: one whole fetch, connect and read limits of a request, the
    // longest attempt on one source, the mirror ranking window and its probes' limits, the
    // shared budget of the direct and of the proxy phase, the repository metadata budget, and
    // the life of a rejection record.
    Duration ddiDownload = std::chrono::seconds(150);
    Duration ddiConnect = std::chrono::seconds(8);
    Duration ddiReadWithoutDeadline = std::chrono::seconds(30);
    Duration ddiSourceAttempt = std::chrono::seconds(45);
    Duration ddiThroughputWindow = std::chrono::seconds(12);
    Duration ddiProbeConnect = std::chrono::seconds(3);
    Duration ddiProbeRead = std::chrono::seconds(8);
    Duration ddiPhaseBudget = std::chrono::seconds(20);
    Duration ddiMetadata = std::chrono::seconds(25);
    Duration ddiRejectionLifetime = std::chrono::seconds(300);

    // Wireless discovery: rounds of multicast questions, the browser's bounds, the direct query,
    // the browse of a peer resolution, one handshake there, a route's verification budget and
    // the pause before its one retry, and the bounded close of a RemotePairing service.
    Duration mdnsQueryRetry = std::chrono::seconds(1);
    std::size_t mdnsMaxQueuedDatagrams = 256;
    std::size_t mdnsMaxNames = 256;
    std::size_t mdnsMaxTargetsPerInstance = 16;
    std::size_t mdnsMaxAddressesPerHost = 32;
    Duration peerDirectQuery = std::chrono::seconds(2);
    Duration peerBrowse = std::chrono::seconds(4);
    Duration peerHandshake = std::chrono::seconds(2);
    Duration routeVerification = std::chrono::seconds(8);
    Duration routeRetryDelay = std::chrono::milliseconds(300);
    Duration remotePairingClose = std::chrono::seconds(2);

    // Developer environment preparation: the whole budget, one candidate's mount, the unmount of
    // a stale image, the Developer Mode and mounted-image queries, the wait for the automatic
    // fetch and the 5 s hand-off of its status to the loop; the image mounter's opening (and the
    // device reads of the signing step), upload, mount command and close; the whole signing
    // request, its connect and read limits and the pause between its two attempts.
    Duration ddiPrepare = std::chrono::seconds(300);
    Duration ddiCandidateMount = std::chrono::seconds(180);
    Duration ddiRemount = std::chrono::seconds(30);
    Duration ddiInventory = std::chrono::seconds(12);
    Duration ddiFetchWait = std::chrono::seconds(150);
    Duration ddiStatusHandOff = std::chrono::seconds(5);
    Duration ddiService = std::chrono::seconds(15);
    Duration ddiUpload = std::chrono::seconds(90);
    Duration ddiMountCommand = std::chrono::seconds(45);
    Duration ddiMounterClose = std::chrono::seconds(3);
    Duration ddiVerifyPause = std::chrono::milliseconds(300);
    Duration tssRequest = std::chrono::seconds(40);
    Duration tssConnect = std::chrono::seconds(8);
    Duration tssRead = std::chrono::seconds(18);
    Duration tssRetryDelay = std::chrono::seconds(1);
    std::size_t tssMaxResponseBytes = 4194304;
    int tssAttempts = 2;

    // The WebDriverAgent runner: the readiness wait after its start and the pause between its
    // status polls, the runner search and the test configuration, a WebDriver call, a gesture's
    // replay, the status call (also the session's DELETE), the health interval, how old a lift
    // may be by its sender's stamp, and how long one gesture may last.
    Duration wdaReadiness = std::chrono::seconds(45);
    Duration wdaReadinessPoll = std::chrono::milliseconds(250);
    Duration wdaFindRunner = std::chrono::seconds(15);
    Duration wdaConfigure = std::chrono::seconds(15);
    Duration wdaRequest = std::chrono::seconds(15);
    Duration wdaGestureRequest = std::chrono::seconds(20);
    Duration wdaStatus = std::chrono::seconds(2);
    Duration wdaHealthInterval = std::chrono::seconds(5);
    Duration wdaStaleLift = std::chrono::seconds(3);
    Duration wdaGestureLength = std::chrono::seconds(10);

    // The cryptex image: one request of its service (listing, identifiers, nonce), the install,
    // the whole download with its connect and read limits, and each channel's or the tunnel
    // proxy's close.
    Duration cryptexRequest = std::chrono::seconds(15);
    Duration cryptexInstall = std::chrono::seconds(90);
    Duration cryptexDownload = std::chrono::seconds(90);
    Duration cryptexDownloadConnect = std::chrono::seconds(8);
    Duration cryptexDownloadRead = std::chrono::seconds(20);
    Duration cryptexClose = std::chrono::seconds(3);

    // Every time limit multiplied by `factor`.
    BridgeLimits scaled(double factor) const
    {
        BridgeLimits copy = *this;
        const auto scale = [factor](Duration limit) {
            return std::chrono::duration_cast<Duration>(limit * factor);
        };
        copy.peerResolution = scale(peerResolution);
        copy.clipboardRequest = scale(clipboardRequest);
        for (Duration BridgeLimits::*limit :
             {&BridgeLimits::ddiDownload, &BridgeLimits::ddiConnect, &BridgeLimits::ddiReadWithoutDeadline,
              &BridgeLimits::ddiSourceAttempt, &BridgeLimits::ddiThroughputWindow, &BridgeLimits::ddiProbeConnect,
              &BridgeLimits::ddiProbeRead, &BridgeLimits::ddiPhaseBudget, &BridgeLimits::ddiMetadata,
              &BridgeLimits::ddiRejectionLifetime, &BridgeLimits::mdnsQueryRetry, &BridgeLimits::peerDirectQuery,
              &BridgeLimits::peerBrowse, &BridgeLimits::peerHandshake, &BridgeLimits::routeVerification,
              &BridgeLimits::routeRetryDelay, &BridgeLimits::remotePairingClose, &BridgeLimits::ddiPrepare,
              &BridgeLimits::ddiCandidateMount, &BridgeLimits::ddiRemount, &BridgeLimits::ddiInventory,
              &BridgeLimits::ddiFetchWait, &BridgeLimits::ddiStatusHandOff, &BridgeLimits::ddiService,
              &BridgeLimits::ddiUpload, &BridgeLimits::ddiMountCommand, &BridgeLimits::ddiMounterClose,
              &BridgeLimits::ddiVerifyPause, &BridgeLimits::tssRequest, &BridgeLimits::tssConnect,
              &BridgeLimits::tssRead, &BridgeLimits::tssRetryDelay, &BridgeLimits::wdaReadiness,
              &BridgeLimits::wdaReadinessPoll, &BridgeLimits::wdaFindRunner, &BridgeLimits::wdaConfigure,
              &BridgeLimits::wdaRequest, &BridgeLimits::wdaGestureRequest, &BridgeLimits::wdaStatus,
              &BridgeLimits::wdaHealthInterval, &BridgeLimits::wdaStaleLift, &BridgeLimits::wdaGestureLength,
              &BridgeLimits::cryptexRequest, &BridgeLimits::cryptexInstall, &BridgeLimits::cryptexDownload,
              &BridgeLimits::cryptexDownloadConnect, &BridgeLimits::cryptexDownloadRead, &BridgeLimits::cryptexClose})
            copy.*limit = scale(this->*limit);
        return copy;
    }
};

} // namespace bridge
