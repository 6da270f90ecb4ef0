#include "DeviceDescriptions.h"

#include "XmlText.h"

#include <fmt/format.h>
#include <mutex>

#ifndef TAVRIN_MANUFACTURER_URL
#error "TAVRIN_MANUFACTURER_URL is set by the build"
#endif

namespace wireless_host::dlna {
namespace {

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";

struct StateVariable {
    std::string_view name;
    std::string_view dataType;
    bool sendEvents;
    std::string_view allowed;
};

struct Action {
    std::string_view name;
    std::vector<ScpdArgument> arguments;
};

constexpr std::string_view kA1 = "<allowedValueList><allowedValue>1</allowedValue></allowedValueList>";
constexpr std::string_view kA2 = "<allowedValueList><allowedValue>REL_TIME</allowedValue>"
                                 "<allowedValue>TRACK_NR</allowedValue></allowedValueList>";
constexpr std::string_view kA3 = "<allowedValueList><allowedValue>STOPPED</allowedValue>"
                                 "<allowedValue>PAUSED_PLAYBACK</allowedValue><allowedValue>PLAYING</allowedValue>"
                                 "<allowedValue>TRANSITIONING</allowedValue><allowedValue>NO_MEDIA_PRESENT</allowedValue>"
                                 "</allowedValueList>";
constexpr std::string_view kA4 = "<allowedValueList><allowedValue>OK</allowedValue>"
                                 "<allowedValue>ERROR_OCCURRED</allowedValue></allowedValueList>";
constexpr std::string_view kC1 = "<allowedValueList><allowedValue>Input</allowedValue>"
                                 "<allowedValue>Output</allowedValue></allowedValueList>";
constexpr std::string_view kC2 = "<allowedValueList><allowedValue>OK</allowedValue>"
                                 "<allowedValue>ContentFormatMismatch</allowedValue>"
                                 "<allowedValue>InsufficientBandwidth</allowedValue>"
                                 "<allowedValue>UnreliableChannel</allowedValue><allowedValue>Unknown</allowedValue>"
                                 "</allowedValueList>";
constexpr std::string_view kR1 = "<allowedValueList><allowedValue>Master</allowedValue></allowedValueList>";
constexpr std::string_view kR2 = "<allowedValueRange><minimum>0</minimum><maximum>100</maximum>"
                                 "<step>1</step></allowedValueRange>";

constexpr ScpdArgument kInstance{"InstanceID", "in", "A_ARG_TYPE_InstanceID"};
constexpr ScpdArgument kChannel{"Channel", "in", "A_ARG_TYPE_Channel"};

std::string buildScpd(const std::vector<Action>& actions, const std::vector<StateVariable>& variables)
{
    std::string actionXml;
    for (const auto& action : actions)
        actionXml += scpdAction(action.name, action.arguments);
    std::string variableXml;
    for (const auto& variable : variables)
        variableXml += scpdStateVariable(variable.name, variable.dataType, variable.sendEvents, variable.allowed);
    return scpdDocument(actionXml, variableXml);
}

std::string buildAvTransport()
{
    const std::vector<Action> actions{
        {"SetAVTransportURI",
         {kInstance, {"CurrentURI", "in", "AVTransportURI"}, {"CurrentURIMetaData", "in", "AVTransportURIMetaData"}}},
        {"SetNextAVTransportURI",
         {kInstance, {"NextURI", "in", "NextAVTransportURI"}, {"NextURIMetaData", "in", "NextAVTransportURIMetaData"}}},
        {"Play", {kInstance, {"Speed", "in", "TransportPlaySpeed"}}},
        {"Pause", {kInstance}},
        {"Stop", {kInstance}},
        {"Next", {kInstance}},
        {"Previous", {kInstance}},
        {"Seek", {kInstance, {"Unit", "in", "A_ARG_TYPE_SeekMode"}, {"Target", "in", "A_ARG_TYPE_SeekTarget"}}},
        {"GetTransportInfo",
         {kInstance, {"CurrentTransportState", "out", "TransportState"},
          {"CurrentTransportStatus", "out", "TransportStatus"}, {"CurrentSpeed", "out", "TransportPlaySpeed"}}},
        {"GetPositionInfo",
         {kInstance, {"Track", "out", "CurrentTrack"}, {"TrackDuration", "out", "CurrentTrackDuration"},
          {"TrackMetaData", "out", "CurrentTrackMetaData"}, {"TrackURI", "out", "CurrentTrackURI"},
          {"RelTime", "out", "RelativeTimePosition"}, {"AbsTime", "out", "AbsoluteTimePosition"},
          {"RelCount", "out", "RelativeCounterPosition"}, {"AbsCount", "out", "AbsoluteCounterPosition"}}},
        {"GetMediaInfo",
         {kInstance, {"NrTracks", "out", "NumberOfTracks"}, {"MediaDuration", "out", "CurrentMediaDuration"},
          {"CurrentURI", "out", "AVTransportURI"}, {"CurrentURIMetaData", "out", "AVTransportURIMetaData"},
          {"NextURI", "out", "NextAVTransportURI"}, {"NextURIMetaData", "out", "NextAVTransportURIMetaData"},
          {"PlayMedium", "out", "PlaybackStorageMedium"}, {"RecordMedium", "out", "RecordStorageMedium"},
          {"WriteStatus", "out", "RecordMediumWriteStatus"}}},
        {"GetCurrentTransportActions", {kInstance, {"Actions", "out", "CurrentTransportActions"}}},
    };
    const std::vector<StateVariable> variables{
        {"A_ARG_TYPE_InstanceID", "ui4", false, {}},
        {"AVTransportURI", "uri", false, {}},
        {"AVTransportURIMetaData", "string", false, {}},
        {"TransportPlaySpeed", "string", false, kA1},
        {"A_ARG_TYPE_SeekMode", "string", false, kA2},
        {"A_ARG_TYPE_SeekTarget", "string", false, {}},
        {"TransportState", "string", false, kA3},
        {"TransportStatus", "string", false, kA4},
        {"CurrentTrack", "ui4", false, {}},
        {"CurrentTrackDuration", "string", false, {}},
        {"CurrentTrackMetaData", "string", false, {}},
        {"CurrentTrackURI", "uri", false, {}},
        {"RelativeTimePosition", "string", false, {}},
        {"AbsoluteTimePosition", "string", false, {}},
        {"RelativeCounterPosition", "i4", false, {}},
        {"AbsoluteCounterPosition", "i4", false, {}},
        {"NumberOfTracks", "ui4", false, {}},
        {"CurrentMediaDuration", "string", false, {}},
        {"NextAVTransportURI", "uri", false, {}},
        {"NextAVTransportURIMetaData", "string", false, {}},
        {"PlaybackStorageMedium", "string", false, {}},
        {"RecordStorageMedium", "string", false, {}},
        {"RecordMediumWriteStatus", "string", false, {}},
        {"CurrentTransportActions", "string", false, {}},
        {"LastChange", "string", true, {}},
    };
    return buildScpd(actions, variables);
}

std::string buildConnectionManager()
{
    const std::vector<Action> actions{
        {"GetProtocolInfo", {{"Source", "out", "SourceProtocolInfo"}, {"Sink", "out", "SinkProtocolInfo"}}},
        {"GetCurrentConnectionIDs", {{"ConnectionIDs", "out", "CurrentConnectionIDs"}}},
        {"GetCurrentConnectionInfo",
         {{"ConnectionID", "in", "A_ARG_TYPE_ConnectionID"}, {"RcsID", "out", "A_ARG_TYPE_RcsID"},
          {"AVTransportID", "out", "A_ARG_TYPE_AVTransportID"}, {"ProtocolInfo", "out", "A_ARG_TYPE_ProtocolInfo"},
          {"PeerConnectionManager", "out", "A_ARG_TYPE_ConnectionManager"},
          {"PeerConnectionID", "out", "A_ARG_TYPE_ConnectionID"}, {"Direction", "out", "A_ARG_TYPE_Direction"},
          {"Status", "out", "A_ARG_TYPE_ConnectionStatus"}}},
    };
    const std::vector<StateVariable> variables{
        {"SourceProtocolInfo", "string", true, {}},
        {"SinkProtocolInfo", "string", true, {}},
        {"CurrentConnectionIDs", "string", true, {}},
        {"A_ARG_TYPE_ConnectionID", "i4", false, {}},
        {"A_ARG_TYPE_RcsID", "i4", false, {}},
        {"A_ARG_TYPE_AVTransportID", "i4", false, {}},
        {"A_ARG_TYPE_ProtocolInfo", "string", false, {}},
        {"A_ARG_TYPE_ConnectionManager", "string", false, {}},
        {"A_ARG_TYPE_Direction", "string", false, kC1},
        {"A_ARG_TYPE_ConnectionStatus", "string", false, kC2},
    };
    return buildScpd(actions, variables);
}

std::string buildRenderingControl()
{
    const std::vector<Action> actions{
        {"GetVolume", {kInstance, kChannel, {"CurrentVolume", "out", "Volume"}}},
        {"SetVolume", {kInstance, kChannel, {"DesiredVolume", "in", "Volume"}}},
        {"GetMute", {kInstance, kChannel, {"CurrentMute", "out", "Mute"}}},
        {"SetMute", {kInstance, kChannel, {"DesiredMute", "in", "Mute"}}},
    };
    const std::vector<StateVariable> variables{
        {"A_ARG_TYPE_InstanceID", "ui4", false, {}},
        {"A_ARG_TYPE_Channel", "string", false, kR1},
        {"Volume", "ui2", false, kR2},
        {"Mute", "boolean", false, {}},
        {"LastChange", "string", true, {}},
    };
    return buildScpd(actions, variables);
}

// Built the first time it is asked for; two first requests at once build it once.
const std::string& onceBuilt(std::once_flag& flag, std::string& text, std::string (*build)())
{
    std::call_once(flag, [&] { text = build(); });
    return text;
}

struct ServiceRow {
    std::string_view type;
    std::string_view id;
    std::string_view scpd;
    std::string_view control;
    std::string_view event;
};

constexpr ServiceRow kServices[] = {
    {"urn:schemas-upnp-org:service:AVTransport:1", "urn:upnp-org:serviceId:AVTransport", "/dlna/avtransport.xml",
     "/dlna/control/avtransport", "/dlna/event/avtransport"},
    {"urn:schemas-upnp-org:service:ConnectionManager:1", "urn:upnp-org:serviceId:ConnectionManager",
     "/dlna/connectionmanager.xml", "/dlna/control/connectionmanager", "/dlna/event/connectionmanager"},
    {"urn:schemas-upnp-org:service:RenderingControl:1", "urn:upnp-org:serviceId:RenderingControl",
     "/dlna/renderingcontrol.xml", "/dlna/control/renderingcontrol", "/dlna/event/renderingcontrol"},
};

} // namespace

std::string deviceDescription(std::string_view friendlyName, std::string_view udn)
{
    std::string services;
    for (const auto& service : kServices) {
        services += fmt::format("<service><serviceType>{}</serviceType><serviceId>{}</serviceId><SCPDURL>{}</SCPDURL>"
                                "<controlURL>{}</controlURL><eventSubURL>{}</eventSubURL></service>",
                                service.type, service.id, service.scpd, service.control, service.event);
    }
    return fmt::format(
        "{}<root xmlns=\"urn:schemas-upnp-org:device-1-0\" xmlns:dlna=\"urn:schemas-dlna-org:device-1-0\">"
        "<specVersion><major>1</major><minor>0</minor></specVersion><device>"
        "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>"
        "<friendlyName>{}</friendlyName><manufacturer>Tavrin</manufacturer>"
        "<manufacturerURL>{}</manufacturerURL>"
        "<modelDescription>Tavrin video application receiver</modelDescription>"
        "<modelName>Tavrin DLNA Renderer</modelName><modelNumber>1</modelNumber><serialNumber>1</serialNumber>"
        "<UDN>{}</UDN><dlna:X_DLNADOC>DMR-1.50</dlna:X_DLNADOC><serviceList>{}</serviceList></device></root>",
        kXmlDeclaration, xmlEscape(friendlyName), xmlEscape(TAVRIN_MANUFACTURER_URL), udn, services);
}

const std::string& avTransportScpd()
{
    static std::once_flag flag;
    static std::string text;
    return onceBuilt(flag, text, buildAvTransport);
}

const std::string& connectionManagerScpd()
{
    static std::once_flag flag;
    static std::string text;
    return onceBuilt(flag, text, buildConnectionManager);
}

const std::string& renderingControlScpd()
{
    static std::once_flag flag;
    static std::string text;
    return onceBuilt(flag, text, buildRenderingControl);
}

std::string scpdDocument(std::string_view actions, std::string_view stateVariables)
{
    return fmt::format("{}<scpd xmlns=\"urn:schemas-upnp-org:service-1-0\"><specVersion><major>1</major>"
                       "<minor>0</minor></specVersion><actionList>{}</actionList><serviceStateTable>{}"
                       "</serviceStateTable></scpd>",
                       kXmlDeclaration, actions, stateVariables);
}

std::string scpdAction(std::string_view name, const std::vector<ScpdArgument>& arguments)
{
    std::string xml = fmt::format("<action><name>{}</name>", name);
    if (arguments.empty())
        return xml + "</action>";
    xml += "<argumentList>";
    for (const auto& argument : arguments) {
        xml += fmt::format("<argument><name>{}</name><direction>{}</direction>"
                           "<relatedStateVariable>{}</relatedStateVariable></argument>",
                           argument.name, argument.direction, argument.relatedStateVariable);
    }
    return xml + "</argumentList></action>";
}

std::string scpdStateVariable(std::string_view name, std::string_view dataType, bool sendEvents,
                              std::string_view allowed)
{
    return fmt::format("<stateVariable sendEvents=\"{}\"><name>{}</name><dataType>{}</dataType>{}</stateVariable>",
                       sendEvents ? "yes" : "no", name, dataType, allowed);
}

} // namespace wireless_host::dlna
