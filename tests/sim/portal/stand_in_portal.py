#!/usr/bin/python3
# A stand-in of the desktop portal's FileChooser on a private session bus: OpenFile records its
# title and options (one JSON line in the file named by argv[1]) and answers on the Request object
# the caller's handle token names, at once: the folder in argv[2], or a cancel when that is "-".
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

RECORD, CHOICE = sys.argv[1], sys.argv[2]
PATH = "/org/freedesktop/portal/desktop"
XML = """<node><interface name="org.freedesktop.portal.FileChooser">
<method name="OpenFile"><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method></interface></node>"""


def on_call(connection, sender, path, interface, method, parameters, invocation):
    parent, title, options = parameters.unpack()
    token = options.get("handle_token", "t")
    request = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
    folder = options.get("current_folder")
    with open(RECORD, "a") as out:
        out.write(json.dumps({"title": title, "directory": options.get("directory"),
                              "current_folder": bytes(folder).rstrip(b"\0").decode() if folder else None}) + "\n")
    invocation.return_value(GLib.Variant("(o)", (request,)))
    if CHOICE == "-":
        answer = GLib.Variant("(ua{sv})", (1, {}))
    else:
        answer = GLib.Variant("(ua{sv})", (0, {"uris": GLib.Variant("as", ["file://" + CHOICE])}))
    connection.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response", answer)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object(PATH, info, on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, lambda *a: sys.exit(1))
GLib.MainLoop().run()
