#!/usr/bin/python3
"""A UPnP control point on GUPnP 1.6 (python3-gi): it finds the renderer, subscribes to its
AVTransport and RenderingControl events, and drives a film through it as a controller would.

Usage: upnp_control_point.py INTERFACE UDN MEDIA_URL DURATION WORK_DIR
DURATION is the film's length as DIDL-Lite writes it ("0:00:10.000"). The test follows along
through files in WORK_DIR: this peer writes "played" after Play and "controlled" after the last
action, and waits for the test's "position-set" before it reads the position. Every wait is at
most 20 s. It prints every LastChange in arrival order; exit 0 when every check held."""
import os
import sys
import time
import xml.etree.ElementTree as ElementTree

import gi

gi.require_version('GSSDP', '1.6')
gi.require_version('GUPnP', '1.6')
from gi.repository import GLib, GObject, GSSDP, GUPnP  # noqa: E402

interface, udn, media_url, duration, work = sys.argv[1:6]
AVT = 'urn:schemas-upnp-org:service:AVTransport:1'
RCS = 'urn:schemas-upnp-org:service:RenderingControl:1'
LIMIT = 20
failures = []
events = []  # (service word, {name: value}) in arrival order


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def finish():
    for service, values in events:
        print('event', service, ' '.join('%s=%s' % (name, text[:40]) for name, text in sorted(values.items())))
    for failure in failures:
        print('FAIL', failure)
    sys.stdout.flush()
    sys.exit(1 if failures else 0)


def pump_until(condition, what, seconds=LIMIT):
    deadline = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while not condition():
        if time.monotonic() > deadline:
            failures.append('waited %d s for %s' % (seconds, what))
            finish()
        while context.iteration(False):
            pass
        time.sleep(0.005)


def mark(name):
    open(os.path.join(work, name), 'w').close()


def gate(name):
    pump_until(lambda: os.path.exists(os.path.join(work, name)), 'the test\'s ' + name)


def last_change_values(text):
    """The InstanceID's state variables of one LastChange document, by name."""
    values = {}
    for instance in ElementTree.fromstring(text):
        for variable in instance:
            values[variable.tag.split('}')[-1]] = variable.get('val')
    return values


def on_last_change(word):
    def handler(proxy, variable, value):
        events.append((word, last_change_values(value)))
    return handler


def value(text):
    holder = GObject.Value(GObject.TYPE_STRING)
    holder.set_string(text)
    return holder


def call(proxy, action_name, arguments, outputs=()):
    """One action; its outputs as text by name, or the GLib error of a fault."""
    action = GUPnP.ServiceProxyAction.new_from_list(action_name, [name for name, _ in arguments],
                                                    [value(text) for _, text in arguments])
    proxy.call_action(action, None)
    _, got = action.get_result_list(list(outputs), [GObject.TYPE_STRING] * len(outputs))
    return dict(zip(outputs, got))


def wait_for_event(word, what, count):
    pump_until(lambda: len([e for e in events if e[0] == word]) >= count, '%s event %d (%s)' % (word, count, what))
    return [values for service, values in events if service == word][count - 1]


context = GUPnP.Context.new_full(interface, None, 0, GSSDP.UDAVersion.VERSION_1_0)
control_point = GUPnP.ControlPoint.new(context, 'urn:schemas-upnp-org:device:MediaRenderer:1')
found = {}
control_point.connect('device-proxy-available',
                      lambda _, proxy: found.setdefault('device', proxy) if proxy.get_udn() == udn else None)
control_point.set_active(True)
pump_until(lambda: 'device' in found, 'the renderer ' + udn)
device = found['device']
print('found', device.get_friendly_name(), device.get_location())
av = device.get_service(AVT)
rc = device.get_service(RCS)
if not check(av is not None and rc is not None, 'both services listed'):
    finish()

for proxy, word in ((av, 'av'), (rc, 'rc')):
    check(proxy.add_notify('LastChange', GObject.TYPE_STRING, on_last_change(word)), word + ' notify')
    proxy.connect('subscription-lost', lambda _, error, w=word: failures.append('%s subscription lost: %s' % (w, error)))
    proxy.set_subscribed(True)
initial = wait_for_event('av', 'the initial state', 1)
check(initial.get('TransportState') == 'STOPPED', 'initial AVTransport state STOPPED: %s' % initial)
initial = wait_for_event('rc', 'the initial state', 1)
check(initial.get('Volume') == '100' and initial.get('Mute') == '0', 'initial RenderingControl state: %s' % initial)

didl = ('<DIDL-Lite xmlns="urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:upnp="urn:schemas-upnp-org:metadata-1-0/upnp/">'
        '<item id="1" parentID="0" restricted="1"><dc:title>Test film &amp; tone</dc:title>'
        '<upnp:class>object.item.videoItem</upnp:class>'
        '<res protocolInfo="http-get:*:video/mp4:*" duration="%s">%s</res></item></DIDL-Lite>') % (duration, media_url)
call(av, 'SetAVTransportURI', [('InstanceID', '0'), ('CurrentURI', media_url), ('CurrentURIMetaData', didl)])
state = wait_for_event('av', 'the new URI', 2)
check(state.get('AVTransportURI') == media_url and state.get('TransportState') == 'STOPPED', 'URI set: %s' % state)
check(state.get('AVTransportURIMetaData') == didl, 'metadata back as sent')

call(av, 'Play', [('InstanceID', '0'), ('Speed', '1')])
check(wait_for_event('av', 'playing', 3).get('TransportState') == 'PLAYING', 'PLAYING after Play')
mark('played')
gate('position-set')
position = {}


def position_reported():
    position.update(call(av, 'GetPositionInfo', [('InstanceID', '0')], ('TrackDuration', 'RelTime', 'TrackURI')))
    return position.get('RelTime') == '00:00:04'


pump_until(position_reported, 'the core\'s position 00:00:04 in GetPositionInfo')
check(position.get('TrackDuration') == '00:00:10' and position.get('TrackURI') == media_url, 'position: %s' % position)
info = call(av, 'GetTransportInfo', [('InstanceID', '0')], ('CurrentTransportState',))
check(info.get('CurrentTransportState') == 'PLAYING', 'GetTransportInfo: %s' % info)

call(av, 'Pause', [('InstanceID', '0')])
check(wait_for_event('av', 'paused', 4).get('TransportState') == 'PAUSED_PLAYBACK', 'PAUSED_PLAYBACK after Pause')
call(av, 'Seek', [('InstanceID', '0'), ('Unit', 'REL_TIME'), ('Target', '00:01:30')])
check(wait_for_event('av', 'the seek', 5).get('RelativeTimePosition') == '00:01:30', 'position 00:01:30 after Seek')
call(rc, 'SetVolume', [('InstanceID', '0'), ('Channel', 'Master'), ('DesiredVolume', '53')])
check(wait_for_event('rc', 'the volume', 2).get('Volume') == '53', 'Volume 53')
call(rc, 'SetMute', [('InstanceID', '0'), ('Channel', 'Master'), ('DesiredMute', '1')])
check(wait_for_event('rc', 'the mute', 3).get('Mute') == '1', 'Mute 1')
check(call(rc, 'GetVolume', [('InstanceID', '0'), ('Channel', 'Master')], ('CurrentVolume',)) == {'CurrentVolume': '53'},
      'GetVolume 53')
try:
    call(rc, 'SetVolume', [('InstanceID', '0'), ('Channel', 'Master'), ('DesiredVolume', '101')])
    failures.append('SetVolume 101 was accepted')
except GLib.Error as fault:
    check(fault.code == 402, 'SetVolume 101: fault 402, got %d %s' % (fault.code, fault.message))
mark('controlled')

# The core's operator stops the film: the renderer's subscribers see it.
stopped = wait_for_event('av', 'the core\'s stop', 6)
check(stopped.get('TransportState') == 'STOPPED' and stopped.get('RelativeTimePosition') == '00:00:00',
      'STOPPED at 00:00:00 after the core\'s stop: %s' % stopped)
# Nothing more than the changes made: one event per change, none lost, none twice.
pump_until(lambda: True, 'nothing')
time.sleep(0.3)
while GLib.MainContext.default().iteration(False):
    pass
check(len(events) == 9, '%d events, wanted 9' % len(events))
finish()
