"""LZMA entries (method 14) for the end-to-end runner: archives made by 7z
(-tzip -mm=LZMA), plain and encrypted, unzip to their source tree; a
stream with bytes after its end marker and a header asking for a 4 GiB
dictionary end with their boxes, and nothing appears outside the
destination. Info-ZIP's unzip cannot read LZMA, so each case compares the
destination with the tree the archive was made of.
"""

import lzma
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

CAPTION = "Morvek Self-Extractor"
PASSWORD = "lzma secret"


def noise(size, seed):
    value, out = seed, bytearray()
    for _ in range(size):
        value = (value * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(value >> 16 & 0xFF)
    return bytes(out)


def source_files():
    """Larger than a 64 KiB dictionary, an empty file, text, noise."""
    text = b"".join(b"line %d of a long LZMA text, repeated far apart\r\n" % (i % 900) for i in range(9000))
    return {"big/text.txt": text + noise(50000, 3) + text,
            "big/noise.bin": noise(120000, 7),
            "empty.txt": b"",
            "one.txt": b"1",
            "docs/readme.txt": b"Packed with LZMA by 7-Zip.\r\n"}


def seven_zip(options):
    """A function making the archive of source_files() with 7z and these options."""
    def make():
        with tempfile.TemporaryDirectory() as scratch:
            source = os.path.join(scratch, "source")
            for name, data in source_files().items():
                path = os.path.join(source, name)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as handle:
                    handle.write(data)
            target = os.path.join(scratch, "out.zip")
            subprocess.run(["7z", "a", "-tzip"] + options + [target, "."], cwd=source, check=True,
                           stdout=subprocess.DEVNULL)
            with open(target, "rb") as handle:
                return handle.read()
    return make


def holds_source(case_dir, out_dir):
    """A verify function: the destination holds exactly source_files()."""
    expected, found = source_files(), {}
    for folder, _, files in os.walk(out_dir):
        for f in files:
            with open(os.path.join(folder, f), "rb") as handle:
                found[os.path.relpath(os.path.join(folder, f), out_dir).replace(os.sep, "/")] = handle.read()
    if sorted(found) != sorted(expected):
        return ["destination holds %s, not %s" % (sorted(found), sorted(expected))]
    return [name + " differs" for name in expected if found[name] != expected[name]]


def lzma_entry(data, dictionary=1 << 16):
    """ZIP's LZMA data: SDK version, properties size, properties, raw stream with end marker."""
    filters = [{"id": lzma.FILTER_LZMA1, "dict_size": dictionary}]
    properties = lzma._encode_filter_properties(filters[0])
    return b"\x09\x14\x05\x00" + properties + lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)


def one_entry_zip(name, data, stored):
    """One LZMA entry (flag bit 1: end marker) whose data is `stored` as given."""
    name = name.encode()
    fields = struct.pack("<HHHHHIII", 63, 2, 14, 0x5000, 0x52CF, zlib.crc32(data), len(stored), len(data))
    local = b"PK\3\4" + fields + struct.pack("<HH", len(name), 0) + name + stored
    central = (b"PK\1\2" + struct.pack("<H", 63) + fields
               + struct.pack("<HHHHHII", len(name), 0, 0, 0, 0, 0, 0) + name)
    end = b"PK\5\6" + struct.pack("<HHHHIIH", 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


DATA = b"an LZMA entry with something after its end marker\r\n" * 300


def garbage_after_marker():
    return one_entry_zip("after.txt", DATA, lzma_entry(DATA) + b"junk")


def dictionary_of_4gib():
    stored = bytearray(lzma_entry(DATA))
    stored[5:9] = struct.pack("<I", 0xFFFFFFFF)
    return one_entry_zip("huge.txt", DATA, bytes(stored))


def holds_only(relative, data):
    def verify(case_dir, out_dir):
        found = []
        for folder, _, files in os.walk(out_dir):
            found += [os.path.relpath(os.path.join(folder, f), out_dir) for f in files]
        if found != ([relative] if data is not None else []):
            return ["destination holds %s" % found]
        if data is not None:
            with open(os.path.join(out_dir, relative), "rb") as handle:
                if handle.read() != data:
                    return [relative + " does not hold what it should"]
        return []
    return verify


def error_box(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return ['expect-box caption="%s" text="%s" icon=error buttons=ok' % (CAPTION, escaped),
            "press OK", "expect-exit 1"]


PASSWORD_STEPS = ['expect-dialog caption="%s - Password"' % CAPTION, 'set-text id=402 "%s"' % PASSWORD,
                  "click id=1", "timeout 120000", "expect-exit 0"]

CASES = []
if shutil.which("7z"):
    CASES += [
        dict(name="lzma-7z-archive", build=["--unchecked"], args='-AUTO "{out}"',
             zip=seven_zip(["-mm=LZMA", "-md=64k"]), verify=holds_source,
             steps=["timeout 120000", "expect-exit 0"]),
        dict(name="lzma-7z-aes-through-prompt", build=["--unchecked", "--ask-password"], args='-AUTO "{out}"',
             zip=seven_zip(["-mm=LZMA", "-mem=AES256", "-p" + PASSWORD]), verify=holds_source,
             steps=PASSWORD_STEPS),
        dict(name="lzma-7z-zipcrypto-through-prompt", build=["--unchecked", "--ask-password"], args='-AUTO "{out}"',
             zip=seven_zip(["-mm=LZMA", "-mem=ZipCrypto", "-p" + PASSWORD]), verify=holds_source,
             steps=PASSWORD_STEPS),
    ]
CASES += [
    # Written whole, then refused: the stream breaks its rules, though the CRC matches.
    dict(name="lzma-garbage-after-end-marker", build=["--unchecked"], args='-AUTO "{out}"',
         zip=garbage_after_marker, verify=holds_only("after.txt", DATA),
         steps=error_box("ZIP damaged: file {out_step_bare}\\after.txt: its compressed data is damaged or "
                         "followed by extra bytes.  Possible cause: file transfer error.")),
    # Refused before its file exists.
    dict(name="lzma-dictionary-of-4gib-refused", build=["--unchecked"], args='-AUTO "{out}"',
         zip=dictionary_of_4gib, verify=holds_only("huge.txt", None),
         steps=error_box("File {out_step_bare}\\huge.txt is compressed with LZMA settings this "
                         "self-extractor cannot unzip (invalid properties, or a dictionary over 64 MiB or "
                         "larger than this computer's free memory) - unzip operation cancelled.")),
]
