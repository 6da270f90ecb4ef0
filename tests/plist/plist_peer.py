"""Python's plistlib as an independent peer for the property-list tests.

  plist_peer.py describe PLIST JSON      what plistlib read (XML or binary), as typed JSON
  plist_peer.py build JSON PLIST xml|bin  the typed JSON written by plistlib

Typed JSON: {"bool": b}, {"int": n}, {"real": "repr"}, {"string": s}, {"data": "base64"},
{"date": "YYYY-MM-DDTHH:MM:SSZ"}, {"array": [...]}, {"dict": {key: ...}}.
"""
import base64
import datetime
import json
import plistlib
import sys


def describe(value):
    if isinstance(value, bool):
        return {"bool": value}
    if isinstance(value, int):
        return {"int": value}
    if isinstance(value, float):
        return {"real": repr(value)}
    if isinstance(value, str):
        return {"string": value}
    if isinstance(value, bytes):
        return {"data": base64.b64encode(value).decode("ascii")}
    if isinstance(value, datetime.datetime):
        return {"date": value.strftime("%Y-%m-%dT%H:%M:%SZ")}
    if isinstance(value, list):
        return {"array": [describe(element) for element in value]}
    if isinstance(value, dict):
        return {"dict": {key: describe(entry) for key, entry in value.items()}}
    raise TypeError(f"unexpected {type(value)}")


def build(typed):
    (kind, content), = typed.items()
    if kind == "bool":
        return bool(content)
    if kind == "int":
        return int(content)
    if kind == "real":
        return float(content)
    if kind == "string":
        return content
    if kind == "data":
        return base64.b64decode(content)
    if kind == "date":
        return datetime.datetime.strptime(content, "%Y-%m-%dT%H:%M:%SZ")
    if kind == "array":
        return [build(element) for element in content]
    if kind == "dict":
        return {key: build(entry) for key, entry in content.items()}
    raise ValueError(f"unexpected kind {kind}")


def main():
    command = sys.argv[1]
    if command == "describe":
        with open(sys.argv[2], "rb") as source:
            value = plistlib.load(source)
        with open(sys.argv[3], "w", encoding="utf-8") as target:
            json.dump(describe(value), target)
    elif command == "build":
        with open(sys.argv[2], encoding="utf-8") as source:
            value = build(json.load(source))
        form = plistlib.FMT_BINARY if sys.argv[4] == "bin" else plistlib.FMT_XML
        with open(sys.argv[3], "wb") as target:
            plistlib.dump(value, target, fmt=form, sort_keys=False)
    else:
        raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    main()
