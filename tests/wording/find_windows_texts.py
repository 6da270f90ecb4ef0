#!/usr/bin/env python3
"""Finds texts in built programs and libraries that speak of Windows.

The system runs on Linux, so a message or log line that says Windows did something (or names a
Windows file) tells the user something false. Values kept for callers and peers stay: those are
listed in ALLOWED with the reason. Only the sections a program loads are read (code, read-only
data, data): debug information and symbol tables hold identifiers, not texts. Static libraries
are read member by member.

Usage: find_windows_texts.py [--expect-found] FILE...
Exit 0 when no file holds such a text (with --expect-found: when every file holds one).
"""
import re
import struct
import sys

# What a text that speaks of Windows looks like: the system's name, its API family, its file
# kinds. "windows" in lower case is the plural of a window and is not matched.
WINDOWS_WORDS = re.compile(r"(?<![A-Za-z])Windows|WINDOWS|Win32|win32|\.(?i:exe|dll)(?![A-Za-z0-9])")

# Kept values: each pattern covers the words it keeps, and says why they stay.
ALLOWED = [
    # Log fields and switch-tool output keep Win32 error numbers: callers parse them by name.
    # (code builds short texts from immediates, so a field name can reach here cut short).
    (re.compile(r"(?<![A-Za-z0-9-])(?:[a-z]+_)*win32(?=[=_])"), "a field named win32, win32_error, ..."),
]

CONTEXT_CHARS = 60  # characters shown either side of an offending word
SHF_ALLOC = 0x2
SHT_NOBITS = 8
PRINTABLE_RUN = re.compile(r"[^\x00-\x1f\x7f-\x9f\ud800-\udfff\ufffe\uffff]{4,}")


def type_name_encoding(text):
    """Whether the text is a C++ type-name encoding ("N9transport12WindowsProbeE"), which the
    compiler stores for run-time type information: an identifier, never shown to anyone."""
    text = text.lstrip("*")
    position = 1 if text.startswith("N") else 0
    parts = 0
    while (digits := re.match(r"[0-9]+", text[position:])) is not None:
        digits = digits.group()
        position += len(digits)
        name = text[position:position + int(digits)]
        if len(name) != int(digits) or not re.fullmatch(r"[A-Za-z_]\w*", name):
            return False
        position += len(name)
        parts += 1
    rest = text[position:]
    return parts > 0 and rest in ("", "E")


# Identifiers that only instrumented or unstripped builds store as text: a mangled symbol
# ("_ZTSN9transport...E") and the sanitizers' type descriptors ("'struct WindowsProbe'").
SYMBOL_TEXT = re.compile(r"_Z\w+|'(?:(?:struct|class|union|enum) )?[\w:<>,*& ]+'")


def identifier_text(text):
    return type_name_encoding(text) or SYMBOL_TEXT.fullmatch(text) is not None


def loaded_sections(image):
    """The bytes of every section an ELF image loads; nothing for anything else."""
    if image[:4] != b"\x7fELF" or image[4] != 2 or image[5] != 1:
        return []
    shoff = struct.unpack_from("<Q", image, 0x28)[0]
    shentsize, shnum = struct.unpack_from("<HH", image, 0x3A)
    sections = []
    for index in range(shnum):
        header = shoff + index * shentsize
        sh_type, sh_flags = struct.unpack_from("<IQ", image, header + 4)
        offset, size = struct.unpack_from("<QQ", image, header + 0x18)
        if sh_flags & SHF_ALLOC and sh_type != SHT_NOBITS and size > 0:
            sections.append(image[offset:offset + size])
    return sections


def archive_members(image):
    """(name, bytes) of each member of a static library; the image itself otherwise."""
    if not image.startswith(b"!<arch>\n"):
        return [("", image)]
    members = []
    position = 8
    names = b""
    while position + 60 <= len(image):
        header = image[position:position + 60]
        name = header[:16].decode("ascii", "replace").strip()
        size = int(header[48:58].decode("ascii").strip())
        body = image[position + 60:position + 60 + size]
        if name == "//":
            names = body
        elif name not in ("/", "/SYM64/"):
            if name.startswith("/") and name[1:].isdigit():
                start = int(name[1:])
                name = names[start:names.index(b"/\n", start)].decode("utf-8", "replace")
            members.append((name.rstrip("/"), body))
        position += 60 + size + (size & 1)
    return members


def texts_in(section):
    """Printable runs of the section read as UTF-8 and as UTF-16 at both alignments."""
    yield from PRINTABLE_RUN.findall(section.decode("utf-8", "replace").replace("\ufffd", "\x00"))
    for start in (0, 1):
        chunk = section[start:len(section) - (len(section) - start) % 2]
        yield from PRINTABLE_RUN.findall(chunk.decode("utf-16-le", "replace").replace("\ufffd", "\x00"))


def offending(text):
    """The words of the text that speak of Windows other than through a kept value, each with
    the text around it (a long run of code bytes is cut to what surrounds the word)."""
    if WINDOWS_WORDS.search(text) is None or identifier_text(text):
        return []
    kept = [(m.start(), m.end()) for pattern, _ in ALLOWED for m in pattern.finditer(text)]
    return [text[max(0, word.start() - CONTEXT_CHARS):word.end() + CONTEXT_CHARS].strip()
            for word in WINDOWS_WORDS.finditer(text)
            if not any(start <= word.start() and word.end() <= end for start, end in kept)]


def scan(path):
    with open(path, "rb") as file:
        image = file.read()
    findings = []
    for member, body in archive_members(image):
        for section in loaded_sections(body):
            findings += [(member, words) for text in texts_in(section) for words in offending(text)]
    return sorted(set(findings))


def main(arguments):
    expect_found = arguments[:1] == ["--expect-found"]
    files = arguments[1:] if expect_found else arguments
    if not files:
        print("no files given", file=sys.stderr)
        return 2
    failed = False
    for path in files:
        findings = scan(path)
        if expect_found and not findings:
            print(f"{path}: the planted Windows texts were not found", file=sys.stderr)
            failed = True
        elif not expect_found:
            for member, text in findings:
                where = f"{path}({member})" if member else path
                print(f"{where}: text names Windows: {text!r}", file=sys.stderr)
                failed = True
    if failed and not expect_found:
        print("Say what is true on Linux (\"系统\" for the operating system, the Linux file or service "
              "by its name), or add the kept value to ALLOWED in tests/wording/find_windows_texts.py "
              "with the reason it stays.", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
