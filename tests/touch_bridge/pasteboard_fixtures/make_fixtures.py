#!/usr/bin/python3
# Writes the pasteboard extraction fixtures with tools independent of the bridge: Python's own
# codecs for the encoded HTML and plain text, plistutil (libplist) for the web archives and one
# keyed archive in the XML form's reference dictionaries, and Python's plistlib for keyed
# archives with real binary UIDs (plistutil reads an XML reference back as a dictionary). Run it
# from this folder; the outputs are kept in the tree.
import base64
import os
import plistlib
import subprocess


def varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field(number, wire, payload):
    tag = varint(number << 3 | wire)
    if wire == 2:
        return tag + varint(len(payload)) + payload
    return tag + payload


def uid(n):
    return f"<dict><key>CF$UID</key><integer>{n}</integer></dict>"


def binary_plist(name, xml):
    with open(name + ".xml", "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" '
                '"http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n<plist version="1.0">' + xml + "</plist>\n")
    subprocess.run(["plistutil", "-i", name + ".xml", "-o", name + ".bplist", "-f", "bin"], check=True)
    os.remove(name + ".xml")


def data(raw):
    return "<data>" + base64.b64encode(raw).decode() + "</data>"


def uid_archive(name, message, classname="ICNotePasteboardData", root_ref=1):
    U = plistlib.UID
    archive = {
        "$archiver": "NSKeyedArchiver",
        "$version": 100000,
        "$top": {"root": U(root_ref)},
        "$objects": [
            "$null",
            {"$class": U(3), "attributedStringData": U(2)},
            {"NS.data": message, "$class": U(4)},
            {"$classname": classname, "$classes": [classname, "NSObject"]},
            {"$classname": "NSMutableData"},
        ],
    }
    with open(name + ".bplist", "wb") as f:
        plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)


def notes_archive(name, message, classname="ICNotePasteboardData", root_ref=1):
    objects = ("<string>$null</string>"
               "<dict><key>$class</key>" + uid(3) + "<key>attributedStringData</key>" + uid(2) + "</dict>"
               "<dict><key>NS.data</key>" + data(message) + "<key>$class</key>" + uid(4) + "</dict>"
               "<dict><key>$classname</key><string>" + classname + "</string><key>$classes</key><array><string>"
               + classname + "</string><string>NSObject</string></array></dict>"
               "<dict><key>$classname</key><string>NSMutableData</string></dict>")
    binary_plist(name, "<dict><key>$archiver</key><string>NSKeyedArchiver</string><key>$version</key>"
                 "<integer>100000</integer><key>$top</key><dict><key>root</key>" + uid(root_ref) + "</dict>"
                 "<key>$objects</key><array>" + objects + "</array></dict>")


def web_archive(name, html, encoding, mime="text/html"):
    entry = "<key>WebResourceTextEncodingName</key><string>" + encoding + "</string>" if encoding else ""
    binary_plist(name, "<dict><key>WebMainResource</key><dict><key>WebResourceData</key>" + data(html) +
                 "<key>WebResourceMIMEType</key><string>" + mime + "</string>" + entry +
                 "<key>WebResourceURL</key><string>about:blank</string></dict></dict>")


note = "清单 ✓ list: milk & eggs"
message = field(1, 0, varint(300)) + field(2, 2, note.encode()) + field(3, 5, b"\0\0\0\0") + field(4, 1, b"\0" * 8)
uid_archive("notes_text", message)
notes_archive("notes_text_reference_dictionaries", message)
uid_archive("notes_field2_twice", field(2, 2, b"one") + field(2, 2, b"two"))
uid_archive("notes_other_class", field(2, 2, b"text"), classname="NSAttributedString")
uid_archive("notes_bad_reference", field(2, 2, b"text"), root_ref=9)
uid_archive("notes_field2_varint", field(2, 0, varint(5)))

# The same document in each accepted legacy encoding, declared by the archive.
samples = {
    "gbk": "<p>价格：中文文本</p>",
    "big5": "<p>價格：繁體中文</p>",
    "shift_jis": "<p>東京 ~ \\ パス</p>",
    "euc-jp": "<p>東京の天気</p>",
    "gb18030": "<p>价格 € 𠀀 中文</p>",
    "windows-1252": "<p>café “quoted” €5 – done</p>",
    "iso-8859-1": "<p>naïve façade ±</p>",
    "utf-16le": "<p>UTF-16 小端 ✓</p>",
    "utf-16be": "<p>UTF-16 大端 ✓</p>",
}
for encoding, html in samples.items():
    web_archive("webarchive_" + encoding, html.encode(encoding), encoding)
    with open("html_" + encoding + ".bin", "wb") as f:
        f.write(html.encode(encoding))
    with open("html_" + encoding + ".txt", "w", encoding="utf-8") as f:
        f.write(html[3:-4])
web_archive("webarchive_plain_text", b"<p>not html</p>", "utf-8", mime="text/plain")
web_archive("webarchive_gb2312", "<p>中文</p>".encode("gb2312"), "gb2312")

with open("utf16_with_bom.bin", "wb") as f:
    f.write("BOM ✓ 文字".encode("utf-16"))  # Python writes the machine's order with its mark
with open("utf16_without_bom.bin", "wb") as f:
    f.write("no mark ✓ 文字".encode("utf-16-le"))
with open("utf16_big_endian_bom.bin", "wb") as f:
    f.write(b"\xfe\xff" + "big ✓".encode("utf-16-be"))
with open("shift_jis_meta.bin", "wb") as f:
    f.write('<html><head><meta charset="Shift_JIS"></head><body><p>C:\\temp ~ 東京</p></body></html>'.encode("shift_jis"))
