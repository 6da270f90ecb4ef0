#!/usr/bin/env python3
"""Checks the renderer's device and service descriptions, fetched into a folder, against the
elements and order a UPnP MediaRenderer:1 control point reads. Prints what differs; exit 0
when everything matches."""
import sys
import xml.etree.ElementTree as ET

DEV = "{urn:schemas-upnp-org:device-1-0}"
SVC = "{urn:schemas-upnp-org:service-1-0}"
problems = []


def expect(what, got, wanted):
    if got != wanted:
        problems.append(f"{what}: got {got!r}, wanted {wanted!r}")


def check_device(path, name, udn):
    root = ET.parse(path).getroot()
    expect("root", root.tag, DEV + "root")
    expect("root children", [c.tag for c in root], [DEV + "specVersion", DEV + "device"])
    version = root.find(DEV + "specVersion")
    expect("specVersion", [(c.tag, c.text) for c in version], [(DEV + "major", "1"), (DEV + "minor", "0")])
    device = root.find(DEV + "device")
    names = ["deviceType", "friendlyName", "manufacturer", "manufacturerURL", "modelDescription", "modelName",
             "modelNumber", "serialNumber", "UDN"]
    wanted = [DEV + n for n in names] + ["{urn:schemas-dlna-org:device-1-0}X_DLNADOC", DEV + "serviceList"]
    expect("device children", [c.tag for c in device], wanted)
    text = {c.tag: c.text for c in device}
    expect("deviceType", text[DEV + "deviceType"], "urn:schemas-upnp-org:device:MediaRenderer:1")
    expect("friendlyName", text[DEV + "friendlyName"], name)
    expect("UDN", text[DEV + "UDN"], udn)
    expect("manufacturer", text[DEV + "manufacturer"], "Tavrin")
    expect("X_DLNADOC", text["{urn:schemas-dlna-org:device-1-0}X_DLNADOC"], "DMR-1.50")
    services = []
    for service in device.find(DEV + "serviceList"):
        expect("service children", [c.tag for c in service],
               [DEV + n for n in ["serviceType", "serviceId", "SCPDURL", "controlURL", "eventSubURL"]])
        services.append(tuple(c.text for c in service))
    wanted_services = []
    for kind, word in [("AVTransport", "avtransport"), ("ConnectionManager", "connectionmanager"),
                       ("RenderingControl", "renderingcontrol")]:
        wanted_services.append((f"urn:schemas-upnp-org:service:{kind}:1", f"urn:upnp-org:serviceId:{kind}",
                                f"/dlna/{word}.xml", f"/dlna/control/{word}", f"/dlna/event/{word}"))
    expect("services", services, wanted_services)


def check_scpd(path, actions, variables):
    root = ET.parse(path).getroot()
    expect("scpd", root.tag, SVC + "scpd")
    expect("scpd children", [c.tag for c in root],
           [SVC + "specVersion", SVC + "actionList", SVC + "serviceStateTable"])
    got_actions = []
    for action in root.find(SVC + "actionList"):
        arguments = action.find(SVC + "argumentList")
        rows = [] if arguments is None else [
            tuple(a.find(SVC + f).text for f in ["name", "direction", "relatedStateVariable"]) for a in arguments]
        got_actions.append((action.find(SVC + "name").text, rows))
    expect(f"{path} actions", [a for a, _ in got_actions], [a for a, _ in actions])
    for (name, rows), (_, wanted_rows) in zip(got_actions, actions):
        expect(f"{path} {name} arguments", rows, wanted_rows)
    known = {n for n, _, _ in variables}
    for name, rows in got_actions:
        for row in rows:
            if row[2] not in known:
                problems.append(f"{path} {name}: {row[2]} is no state variable")
    got_variables = [(v.find(SVC + "name").text, v.find(SVC + "dataType").text, v.get("sendEvents"))
                     for v in root.find(SVC + "serviceStateTable")]
    expect(f"{path} state variables", got_variables, variables)


I = ("InstanceID", "in", "A_ARG_TYPE_InstanceID")
C = ("Channel", "in", "A_ARG_TYPE_Channel")
AVT_ACTIONS = [
    ("SetAVTransportURI", [I, ("CurrentURI", "in", "AVTransportURI"), ("CurrentURIMetaData", "in", "AVTransportURIMetaData")]),
    ("SetNextAVTransportURI", [I, ("NextURI", "in", "NextAVTransportURI"), ("NextURIMetaData", "in", "NextAVTransportURIMetaData")]),
    ("Play", [I, ("Speed", "in", "TransportPlaySpeed")]),
    ("Pause", [I]), ("Stop", [I]), ("Next", [I]), ("Previous", [I]),
    ("Seek", [I, ("Unit", "in", "A_ARG_TYPE_SeekMode"), ("Target", "in", "A_ARG_TYPE_SeekTarget")]),
    ("GetTransportInfo", [I, ("CurrentTransportState", "out", "TransportState"), ("CurrentTransportStatus", "out", "TransportStatus"), ("CurrentSpeed", "out", "TransportPlaySpeed")]),
    ("GetPositionInfo", [I, ("Track", "out", "CurrentTrack"), ("TrackDuration", "out", "CurrentTrackDuration"), ("TrackMetaData", "out", "CurrentTrackMetaData"), ("TrackURI", "out", "CurrentTrackURI"), ("RelTime", "out", "RelativeTimePosition"), ("AbsTime", "out", "AbsoluteTimePosition"), ("RelCount", "out", "RelativeCounterPosition"), ("AbsCount", "out", "AbsoluteCounterPosition")]),
    ("GetMediaInfo", [I, ("NrTracks", "out", "NumberOfTracks"), ("MediaDuration", "out", "CurrentMediaDuration"), ("CurrentURI", "out", "AVTransportURI"), ("CurrentURIMetaData", "out", "AVTransportURIMetaData"), ("NextURI", "out", "NextAVTransportURI"), ("NextURIMetaData", "out", "NextAVTransportURIMetaData"), ("PlayMedium", "out", "PlaybackStorageMedium"), ("RecordMedium", "out", "RecordStorageMedium"), ("WriteStatus", "out", "RecordMediumWriteStatus")]),
    ("GetCurrentTransportActions", [I, ("Actions", "out", "CurrentTransportActions")]),
]
AVT_VARIABLES = [(n, t, "no") for n, t in [
    ("A_ARG_TYPE_InstanceID", "ui4"), ("AVTransportURI", "uri"), ("AVTransportURIMetaData", "string"),
    ("TransportPlaySpeed", "string"), ("A_ARG_TYPE_SeekMode", "string"), ("A_ARG_TYPE_SeekTarget", "string"),
    ("TransportState", "string"), ("TransportStatus", "string"), ("CurrentTrack", "ui4"),
    ("CurrentTrackDuration", "string"), ("CurrentTrackMetaData", "string"), ("CurrentTrackURI", "uri"),
    ("RelativeTimePosition", "string"), ("AbsoluteTimePosition", "string"), ("RelativeCounterPosition", "i4"),
    ("AbsoluteCounterPosition", "i4"), ("NumberOfTracks", "ui4"), ("CurrentMediaDuration", "string"),
    ("NextAVTransportURI", "uri"), ("NextAVTransportURIMetaData", "string"), ("PlaybackStorageMedium", "string"),
    ("RecordStorageMedium", "string"), ("RecordMediumWriteStatus", "string"), ("CurrentTransportActions", "string")]] + [
    ("LastChange", "string", "yes")]
CM_ACTIONS = [
    ("GetProtocolInfo", [("Source", "out", "SourceProtocolInfo"), ("Sink", "out", "SinkProtocolInfo")]),
    ("GetCurrentConnectionIDs", [("ConnectionIDs", "out", "CurrentConnectionIDs")]),
    ("GetCurrentConnectionInfo", [("ConnectionID", "in", "A_ARG_TYPE_ConnectionID"), ("RcsID", "out", "A_ARG_TYPE_RcsID"), ("AVTransportID", "out", "A_ARG_TYPE_AVTransportID"), ("ProtocolInfo", "out", "A_ARG_TYPE_ProtocolInfo"), ("PeerConnectionManager", "out", "A_ARG_TYPE_ConnectionManager"), ("PeerConnectionID", "out", "A_ARG_TYPE_ConnectionID"), ("Direction", "out", "A_ARG_TYPE_Direction"), ("Status", "out", "A_ARG_TYPE_ConnectionStatus")]),
]
CM_VARIABLES = [("SourceProtocolInfo", "string", "yes"), ("SinkProtocolInfo", "string", "yes"),
                ("CurrentConnectionIDs", "string", "yes")] + [(n, t, "no") for n, t in [
    ("A_ARG_TYPE_ConnectionID", "i4"), ("A_ARG_TYPE_RcsID", "i4"), ("A_ARG_TYPE_AVTransportID", "i4"),
    ("A_ARG_TYPE_ProtocolInfo", "string"), ("A_ARG_TYPE_ConnectionManager", "string"),
    ("A_ARG_TYPE_Direction", "string"), ("A_ARG_TYPE_ConnectionStatus", "string")]]
RC_ACTIONS = [("GetVolume", [I, C, ("CurrentVolume", "out", "Volume")]), ("SetVolume", [I, C, ("DesiredVolume", "in", "Volume")]),
              ("GetMute", [I, C, ("CurrentMute", "out", "Mute")]), ("SetMute", [I, C, ("DesiredMute", "in", "Mute")])]
RC_VARIABLES = [("A_ARG_TYPE_InstanceID", "ui4", "no"), ("A_ARG_TYPE_Channel", "string", "no"),
                ("Volume", "ui2", "no"), ("Mute", "boolean", "no"), ("LastChange", "string", "yes")]

folder, name, udn = sys.argv[1], sys.argv[2], sys.argv[3]
check_device(f"{folder}/device.xml", name, udn)
check_scpd(f"{folder}/avtransport.xml", AVT_ACTIONS, AVT_VARIABLES)
check_scpd(f"{folder}/connectionmanager.xml", CM_ACTIONS, CM_VARIABLES)
check_scpd(f"{folder}/renderingcontrol.xml", RC_ACTIONS, RC_VARIABLES)
print("\n".join(problems) if problems else "descriptions match")
sys.exit(1 if problems else 0)
