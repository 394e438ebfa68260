"""Hostile and broken archives for the end-to-end runner: each case builds its
own archive (Python's zipfile, real bzip2 and LZMA entries included), appends
it unchecked, and expects the stub's error box; the runner checks that
nothing appears outside the destination (and, unless a case says "partial",
nothing inside it either).

Placeholders in steps: {image_step_bare} the image's Windows path,
{out_step_bare} the destination's (both escaped for the step language).
"""

import io
import zipfile

CAPTION = "Morvek Self-Extractor"
DOS_TIME = (2021, 6, 15, 10, 30, 42)


def make_zip(entries, compression=zipfile.ZIP_STORED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo("placeholder", date_time=DOS_TIME)
            info.compress_type = compression
            archive.writestr(info, data)
    raw = buffer.getvalue()
    # zipfile turns backslashes into "/" in a name it is given; a hostile
    # writer stores them as they are. The names go in place of the
    # placeholder, in the local and the central header alike (the same
    # length keeps every offset right).
    for name, _ in entries:
        if len(name) != len("placeholder"):
            raise ValueError("hostile names here are 11 bytes long: " + name)
        raw = raw.replace(b"placeholder", name.encode("latin-1"), 2)
    return raw


def noise(size):
    value, out = 12345, bytearray()
    for _ in range(size):
        value = (value * 1103515245 + 12345) & 0x7FFFFFFF
        out.append(value >> 16 & 0xFF)
    return bytes(out)


def truncated():
    whole = make_zip([("big-one.bin", noise(20000))])
    return whole[:30 + 11 + 9000]   # local header, name, then part of the data


def error_box(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return ['expect-box caption="%s" text="%s" icon=error buttons=ok' % (CAPTION, escaped),
            "press OK", "expect-exit 0"]


def unsafe(name):
    return error_box('Unsafe file name in Zip: "%s" - unzip operation cancelled.' % name)


HOSTILE_CASES = [
    dict(name="hostile-dotdot-name", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("../esc1.txt", b"escaped")]), steps=unsafe("../esc1.txt")),
    dict(name="hostile-backslash-dotdot", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("a\\..\\..\\e.t", b"escaped")]), steps=unsafe("a\\..\\..\\e.t")),
    dict(name="hostile-drive-name", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("C:\\xy\\ex.t", b"escaped")]), steps=unsafe("C:\\xy\\ex.t")),
    dict(name="hostile-unc-name", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("\\\\srv\\sh\\ex", b"escaped")]), steps=unsafe("\\\\srv\\sh\\ex")),
    dict(name="hostile-lzma-entry", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("lzma-en.txt", b"packed with LZMA " * 50)], zipfile.ZIP_LZMA),
         steps=error_box("Unsupported compression method")),
    dict(name="hostile-bzip2-entry", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("bzip2-e.txt", b"packed with bzip2 " * 50)], zipfile.ZIP_BZIP2),
         steps=error_box("Unsupported compression method")),
    dict(name="hostile-truncated-data", build=["--unchecked"], args='-AUTO "{out}"', partial=True,
         zip=truncated,
         steps=error_box("Error reading {image_step_bare}.  Possible cause: bad disk or file transfer error. <2>")),
    # A destination on a tiny file system of its own: the disk fills up.
    dict(name="hostile-disk-full", build=[], args='-AUTO "{out}"', partial=True, tmpfs_out="64k",
         zip=lambda: make_zip([("big-one.bin", noise(300000))]),
         steps=error_box("Error writing to {out_step_bare}\\big-one.bin.  Possible cause: disk full.")),
]
