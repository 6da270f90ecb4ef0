// The controllers' SOAP actions: which action a request names, whether it belongs to the
// service of its control URL, its arguments and its answer. The state changes themselves are the
// media transitions; each delivers its event before the answer goes back.
#include "DlnaRenderer.h"
#include "HttpRequestReader.h"
#include "MediaTime.h"
#include "SoapActions.h"
#include "XmlText.h"

#include "HubProtocol.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace wireless_host::dlna {
namespace {

bool playable(std::string_view url)
{
    // Reuses the hub protocol's own URL check, which takes raw bytes; the cast only changes the
    // view and copies nothing.
    return hub::isPlayableMediaUrl(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(url.data()), url.size()));
}

// An unsigned decimal number that is the whole text: no sign, no space.
std::optional<unsigned> wholeUnsigned(std::string_view text)
{
    unsigned value = 0;
    // Turns away empty text before front() could be read, as well as a leading sign or space.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "50%" parses as 50 but stops before the percent sign, and
    // "4294967296" is all digits but overflows a 32-bit unsigned. Both give no value.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

// Works as a chain of tests, first the service in the control URL, then the action name. An action
// sent to another service's URL, such as Play to the rendering control URL, matches nothing and
// falls through to fault 401. Arguments are checked before the state is touched, so a refused
// request changes nothing.
SoapResult DlnaRenderer::handleSoapAction(const HttpRequest& request)
{
    // These views point into the request, which must outlive the call.
    const std::string_view target = request.target;
    const std::string_view body = request.body;
    const std::string serviceType(soapServiceType(target));
    // The lookup uses the lower-case name, so the header map has to be keyed that way. Without the
    // header a null goes to soapActionName() along with the body.
    const auto header = request.headers.find("soapaction");
    const std::string action =
        soapActionName(header == request.headers.end() ? nullptr : &header->second, body);
    // fetch_add returns the value before the addition, so the first request of a run is logged as
    // number 1.
    const std::uint64_t number = counters_.soapRequests.fetch_add(1) + 1;
    // The action name comes from the network and is escaped before it reaches the log; of the body
    // only the size is written.
    log(fmt::format("dlna soap request={} action={} service={} body_bytes={}", number,
                    action.empty() ? std::string("<unknown>") : escapeForLog(action), serviceType, body.size()));

    // Called without content, this gives the reply of an action that returns no values.
    const auto answer = [&](std::string_view content = {}) {
        return SoapResult{serviceType, soapResponseEnvelope(action, serviceType, content)};
    };
    const auto fault = [&](int code, std::string_view description) {
        return SoapResult{serviceType, soapFault(code, description)};
    };
    // The comparison is case-sensitive, so the control URLs must carry the service names in lower
    // case.
    const auto in = [&](std::string_view word) { return target.find(word) != std::string_view::npos; };

    if (in("avtransport")) {
        if (action == "SetAVTransportURI") {
            const auto url = xmlElementText(body, "CurrentURI");
            // A missing element and an unplayable URL get the same fault, and the current media
            // stays as it was.
            if (!url || !playable(*url))
                return fault(714, "Illegal MIME-type");
            const std::size_t urlBytes = url->size();
            setAvTransportUri(*url, xmlElementText(body, "CurrentURIMetaData").value_or(std::string()));
            log(fmt::format("dlna SetAVTransportURI url_bytes={}", urlBytes));
            return answer();
        }
        if (action == "SetNextAVTransportURI") {
            const auto url = xmlElementText(body, "NextURI");
            const auto metadata = xmlElementText(body, "NextURIMetaData");
            // Unlike CurrentURI, an empty NextURI is accepted and skips the playable check. Both
            // elements must be present, though: an empty NextURI with no NextURIMetaData is still
            // refused.
            if (!url || !metadata || (!url->empty() && !playable(*url)))
                return fault(714, "Illegal MIME-type");
            const std::size_t urlBytes = url->size();
            setNextAvTransportUri(*url, *metadata);
            log(fmt::format("dlna SetNextAVTransportURI url_bytes={}", urlBytes));
            return answer();
        }
        if (action == "Play") {
            double start = 0;
            const PlayResult result = play(&start);
            if (result == PlayResult::NoMedia)
                return fault(701, "Transition not available");
            // The start position is logged only for a new play; a resume does not report one.
            log(result == PlayResult::Resumed ? std::string("dlna Resume") : fmt::format("dlna Play start={:.3f}", start));
            return answer();
        }
        if (action == "Pause") {
            pause();
            log("dlna Pause");
            return answer();
        }
        if (action == "Stop") {
            stopPlayback();
            log("dlna Stop");
            return answer();
        }
        if (action == "Next") {
            // The skip itself happens inside this log argument, which is evaluated even when no
            // log callback is set. The controller gets a success answer whether or not next()
            // returned true.
            log(fmt::format("dlna Next queued_uri={}", next()));
            return answer();
        }
        if (action == "Previous") {
            // Going back is the controller's own playlist business.
            log("dlna Previous delegated_to_controller=true");
            return answer();
        }
        if (action == "Seek") {
            const auto seekTarget = xmlElementText(body, "Target");
            // Only Target decides whether the seek goes ahead. Unit is read just for the log line
            // of a rejected seek.
            const auto seconds = seekTarget ? parseMediaTime(*seekTarget) : std::nullopt;
            if (!seconds) {
                const auto unit = xmlElementText(body, "Unit");
                log(fmt::format("dlna Seek rejected target_present={} target_bytes={} target_raw={} unit={}",
                                seekTarget.has_value(), seekTarget ? seekTarget->size() : 0,
                                seekTarget ? escapeForLog(*seekTarget) : std::string("<missing>"),
                                unit ? escapeForLog(trimmed(*unit)) : std::string()));
                return fault(402, "Invalid Args");
            }
            seek(*seconds);
            log(fmt::format("dlna Seek position={:.3f}", *seconds));
            return answer();
        }
        if (action == "GetTransportInfo") {
            // Only the state comes from the renderer; status and speed are constants.
            return answer(fmt::format("<CurrentTransportState>{}</CurrentTransportState><CurrentTransportStatus>OK"
                                      "</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>",
                                      mediaState().transportState));
        }
        if (action == "GetPositionInfo") {
            // These stay zero when the host gives no position callback, so the answer then reports
            // position zero.
            double duration = 0, position = 0, rate = 0;
            if (callbacks_.queryPosition)
                callbacks_.queryPosition(duration, position, rate);
            // One copied snapshot keeps the URI and its metadata from the same moment, and the
            // host's callback above runs without this method holding the state lock.
            const MediaState state = mediaState();
            const std::string time = formatMediaTime(position);
            // The URI and metadata are escaped because they travel as text inside the reply: a
            // bare ampersand in a query string, or the metadata's own tags, would break the
            // envelope. RelTime and AbsTime carry the same value.
            return answer(fmt::format(
                "<Track>1</Track><TrackDuration>{}</TrackDuration><TrackMetaData>{}</TrackMetaData><TrackURI>{}"
                "</TrackURI><RelTime>{}</RelTime><AbsTime>{}</AbsTime><RelCount>2147483647</RelCount><AbsCount>"
                "2147483647</AbsCount>",
                formatMediaTime(trackDuration(state.avTransportUri, state.avTransportUriMetaData, duration)),
                xmlEscape(state.avTransportUriMetaData), xmlEscape(state.avTransportUri), time, time));
        }
        if (action == "GetMediaInfo") {
            double duration = 0, position = 0, rate = 0;
            if (callbacks_.queryPosition)
                callbacks_.queryPosition(duration, position, rate);
            // Taken after the position query, as in GetPositionInfo, and here it also supplies the
            // queued next URI and its metadata.
            const MediaState state = mediaState();
            return answer(fmt::format(
                "<NrTracks>1</NrTracks><MediaDuration>{}</MediaDuration><CurrentURI>{}</CurrentURI>"
                "<CurrentURIMetaData>{}</CurrentURIMetaData><NextURI>{}</NextURI><NextURIMetaData>{}"
                "</NextURIMetaData><PlayMedium>NETWORK</PlayMedium><RecordMedium>NOT_IMPLEMENTED</RecordMedium>"
                "<WriteStatus>NOT_IMPLEMENTED</WriteStatus>",
                formatMediaTime(trackDuration(state.avTransportUri, state.avTransportUriMetaData, duration)),
                xmlEscape(state.avTransportUri), xmlEscape(state.avTransportUriMetaData),
                xmlEscape(state.nextAvTransportUri), xmlEscape(state.nextAvTransportUriMetaData)));
        }
        // The list does not follow the current state, so a controller may be offered Play and
        // still get fault 701 when no media is set.
        if (action == "GetCurrentTransportActions")
            return answer("<Actions>Play,Pause,Stop,Seek,Next,Previous</Actions>");
    }
    if (in("connectionmanager")) {
        if (action == "GetProtocolInfo")
            return answer(fmt::format("<Source></Source><Sink>{}</Sink>", kSinkProtocolInfo));
        // A single connection with ID 0 is all the renderer reports, which is why this answer and
        // the next one are constants.
        if (action == "GetCurrentConnectionIDs")
            return answer("<ConnectionIDs>0</ConnectionIDs>");
        if (action == "GetCurrentConnectionInfo") {
            return answer("<RcsID>0</RcsID><AVTransportID>0</AVTransportID><ProtocolInfo>http-get:*:*:*</ProtocolInfo>"
                          "<PeerConnectionManager></PeerConnectionManager><PeerConnectionID>-1</PeerConnectionID>"
                          "<Direction>Input</Direction><Status>OK</Status>");
        }
    }
    if (in("renderingcontrol")) {
        if (action == "GetVolume") {
            // Rounds because the stored float may lie just below the whole percent: 29 is kept as
            // about 0.28999999, and cutting off 28.999999 would report 28 instead of 29.
            return answer(fmt::format("<CurrentVolume>{}</CurrentVolume>",
                                      std::lround(static_cast<double>(mediaState().volume) * 100.0)));
        }
        if (action == "SetVolume") {
            const auto text = xmlElementText(body, "DesiredVolume");
            // "101", "-5" and a missing element all end in fault 402, so the volume passed on lies
            // between 0 and 1; 25 becomes 0.25.
            const auto value = text ? wholeUnsigned(*text) : std::nullopt;
            if (!value || *value > 100)
                return fault(402, "Invalid Args");
            setVolume(static_cast<float>(*value) / 100.0f);
            return answer();
        }
        if (action == "GetMute")
            return answer(fmt::format("<CurrentMute>{}</CurrentMute>", mediaState().muted ? 1 : 0));
        if (action == "SetMute") {
            const auto text = xmlElementText(body, "DesiredMute");
            // Lower-casing admits spellings such as "True"; a word like "yes" is refused instead
            // of being read as false.
            const std::string value = text ? asciiLowerCased(*text) : std::string();
            if (!text || (value != "0" && value != "1" && value != "false" && value != "true"))
                return fault(402, "Invalid Args");
            setMute(value == "1" || value == "true");
            return answer();
        }
    }
    // Reached for an unknown service, an unknown action, or an action sent to the wrong service.
    return fault(401, "Invalid Action");
}

} // namespace wireless_host::dlna
