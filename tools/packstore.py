#!/usr/bin/env python3
"""Packs the stub's resource store: the message catalogue with the main dialog
and the installer's progress window templates, and the password prompt's
template, as raw deflate streams.

Writes a C++ source with the 54-entry offset table and the two streams with
their lengths. Python 3 standard library only.

usage: packstore.py CATALOGUE TEMPLATES OUTPUT.cpp
"""
import importlib.util
import re
import struct
import sys
import zlib

ENTRY_COUNT = 54
TEXT_COUNT = 52
STORE_BLOCK_SIZE = 5619
TABLE_LIMIT = 5617          # the sentinel bytes sit at 5617 and 5618
DIALOG_COPY_SIZE = 1024     # the launch copies this much of entry 52 or 53
PASSWORD_BUFFER_SIZE = 600
# Whole ZIP signatures must never appear in the stub's data.
ZIP_SIGNATURES = [b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06", b"PK\x07\x08", b"PK00"]
ESCAPES = {"n": "\n", '"': '"', "\\": "\\"}
LINE = re.compile(r'^(\d+)\s+"(.*)"\s*$')


class PackError(Exception):
    pass


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            if i + 1 >= len(text) or text[i + 1] not in ESCAPES:
                raise PackError(f"{where}: unknown escape")
            out.append(ESCAPES[text[i + 1]])
            i += 2
            continue
        if c == '"':
            raise PackError(f"{where}: unescaped double quote")
        out.append(c)
        i += 1
    return "".join(out)


def read_catalogue(path):
    texts = [""] * TEXT_COUNT
    seen = set()
    with open(path, encoding="utf-8") as source:
        for number, line in enumerate(source, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            where = f"{path}:{number}"
            match = LINE.match(line)
            if not match:
                raise PackError(f"{where}: expected INDEX \"TEXT\"")
            index = int(match.group(1))
            if index >= TEXT_COUNT or index in seen:
                raise PackError(f"{where}: index {index} out of range or repeated")
            seen.add(index)
            texts[index] = unescape(match.group(2), where)
    return texts


def utf16z(text):
    return text.encode("utf-16-le") + b"\0\0"


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def dialog_template(dialog):
    x, y, cx, cy = dialog["rect"]
    controls = dialog["controls"]
    data = struct.pack("<IIHhhhh", dialog["style"], 0, len(controls), x, y, cx, cy)
    data += struct.pack("<HH", 0, 0)  # no menu, the default dialog class
    data += utf16z(dialog["title"])
    points, face = dialog["font"]
    data += struct.pack("<H", points) + utf16z(face)
    for item in controls:
        data = pad4(data)
        x, y, cx, cy = item["rect"]
        data += struct.pack("<IIhhhhH", item["style"], 0, x, y, cx, cy, item["id"])
        cls = item["class"]
        data += struct.pack("<HH", 0xFFFF, cls) if isinstance(cls, int) else utf16z(cls)
        data += utf16z(item["text"])
        data += struct.pack("<H", 0)  # no creation data
    return data


def message_table(texts, main_dialog, progress_dialog=b""):
    offsets = []
    table = b""
    for text in texts:
        offsets.append(len(table))
        table += text.encode("cp437") + b"\0"
    offsets.append(len(table))
    table += main_dialog
    # A template starts on a 4-byte boundary, as the dialog manager reads it.
    table = pad4(table)
    offsets.append(len(table))
    table += progress_dialog
    if len(table) > TABLE_LIMIT:
        raise PackError(f"message table of {len(table)} bytes passes the sentinels at {TABLE_LIMIT}")
    for entry in (TEXT_COUNT, TEXT_COUNT + 1):
        if offsets[entry] + DIALOG_COPY_SIZE > STORE_BLOCK_SIZE:
            raise PackError(f"entry {entry} at {offsets[entry]} leaves less than {DIALOG_COPY_SIZE} bytes")
    return offsets, table


def holds_signature(data):
    return any(signature in data for signature in ZIP_SIGNATURES)


def deflate(data):
    """A raw deflate stream of data that holds no whole ZIP signature."""
    for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY):
        for level in (9, 8, 7, 6):
            packer = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
            stream = packer.compress(data) + packer.flush()
            if zlib.decompress(stream, -15) != data:
                raise PackError("deflate round trip failed")
            if not holds_signature(stream):
                return stream
    raise PackError("every deflate stream holds a ZIP signature")


def c_bytes(data):
    rows = []
    for start in range(0, len(data), 16):
        rows.append("    " + ", ".join(f"0x{b:02X}" for b in data[start:start + 16]) + ",")
    return "\n".join(rows)


def load_templates(path):
    spec = importlib.util.spec_from_file_location("dialog_templates", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def pack(catalogue_path, templates_path):
    templates = load_templates(templates_path)
    texts = read_catalogue(catalogue_path)
    offsets, table = message_table(texts, dialog_template(templates.MAIN_DIALOG),
                                   dialog_template(templates.PROGRESS_DIALOG))
    password = dialog_template(templates.PASSWORD_DIALOG)
    if len(password) != templates.PASSWORD_DIALOG_SIZE or len(password) > PASSWORD_BUFFER_SIZE:
        raise PackError(f"password template is {len(password)} bytes, "
                        f"expected {templates.PASSWORD_DIALOG_SIZE}")
    offset_bytes = b"".join(struct.pack("<I", o) for o in offsets)
    if holds_signature(offset_bytes):
        raise PackError("the offset table holds a ZIP signature")
    return offsets, deflate(table), deflate(password)


def render(offsets, message_stream, password_stream):
    offset_rows = ",\n".join(
        "    " + ", ".join(str(o) for o in offsets[i:i + 10]) for i in range(0, len(offsets), 10))
    return f"""// Generated by tools/packstore.py from src/resources/catalogue.txt and
// src/resources/dialog_templates.py. Do not edit.
#include "resources/packed_store.h"

const uint32_t packedEntryOffsets[STORE_ENTRY_COUNT] = {{
{offset_rows},
}};

const unsigned char packedMessageStream[] = {{
{c_bytes(message_stream)}
}};
const uint32_t packedMessageStreamLength = {len(message_stream)};

const unsigned char packedPasswordStream[] = {{
{c_bytes(password_stream)}
}};
const uint32_t packedPasswordStreamLength = {len(password_stream)};
"""


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    try:
        offsets, message_stream, password_stream = pack(argv[1], argv[2])
    except (PackError, OSError, UnicodeError) as error:
        print(f"packstore: {error}", file=sys.stderr)
        return 1
    text = render(offsets, message_stream, password_stream)
    with open(argv[3], "w", encoding="ascii") as output:
        output.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
