#!/usr/bin/python3
# A stand-in of the desktop portal's FileChooser on a private session bus. OpenFile and SaveFile
# record what they were asked (one JSON line per call in the file named by argv[1]: the method,
# the title and the options) and answer at once on the Request object the caller's handle token
# names: OpenFile with the folder in argv[2], SaveFile with the offered name in that folder, or
# either with a cancel when argv[2] is "-". "ready" on standard output once the name is owned.
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

RECORD, CHOICE = sys.argv[1], sys.argv[2]
PATH = "/org/freedesktop/portal/desktop"
METHOD_ARGS = """<arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="a{sv}" direction="in"/><arg type="o" direction="out"/>"""
XML = """<node><interface name="org.freedesktop.portal.FileChooser">
<method name="OpenFile">%s</method><method name="SaveFile">%s</method></interface></node>""" % (
    METHOD_ARGS, METHOD_ARGS)


def file_name(value):
    return bytes(value).rstrip(b"\0").decode() if value is not None else None


def on_call(connection, sender, path, interface, method, parameters, invocation):
    parent, title, options = parameters.unpack()
    token = options.get("handle_token", "t")
    request = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
    with open(RECORD, "a") as out:
        out.write(json.dumps({"method": method, "title": title, "directory": options.get("directory"),
                              "current_folder": file_name(options.get("current_folder")),
                              "current_name": options.get("current_name"),
                              "filters": options.get("filters"),
                              "current_filter": options.get("current_filter")}) + "\n")
    invocation.return_value(GLib.Variant("(o)", (request,)))
    if CHOICE == "-":
        answer = GLib.Variant("(ua{sv})", (1, {}))
    else:
        chosen = CHOICE if method == "OpenFile" else os.path.join(CHOICE, options.get("current_name", ""))
        answer = GLib.Variant("(ua{sv})", (0, {"uris": GLib.Variant("as", [GLib.filename_to_uri(chosen, None)])}))
    connection.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response", answer)


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
    connection.register_object(PATH, info, on_call, None, None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE,
                 on_bus, on_name, lambda *a: sys.exit(1))
GLib.MainLoop().run()
