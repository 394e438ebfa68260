#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, made at test time from archives that
real tools write (zip, 7z; Python's zipfile when neither is installed),
each wrapped in the input layout its target reads.

    fuzz/make_seeds.py CORPUS_ROOT     (writes CORPUS_ROOT/<target>/seed-*)
"""
import io
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

PASSWORD = b"fuzz pw"

SFX_CUSTOM_TITLE = 0x10
SFX_AUTO_UNZIP = 0x200
SFX_STARTUP_ASK = 0x80000


def source_tree(folder):
    files = {
        "readme.txt": b"Read me first.\r\n",
        "empty.txt": b"",
        "sub/words.txt": b"extract the folder and the meter and the volume " * 20,
        "sub/deeper/bytes.bin": bytes((i * 37 + i // 7) & 0xFF for i in range(700)),
    }
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
    os.makedirs(os.path.join(folder, "emptydir"), exist_ok=True)


def run(command, folder):
    return subprocess.run(command, cwd=folder, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def archives(scratch):
    """(name, bytes, encrypted) for every archive the installed tools make."""
    tree = os.path.join(scratch, "tree")
    source_tree(tree)
    made = []
    commands = []
    if shutil.which("zip"):
        commands += [
            ("zip-stored", ["zip", "-q", "-r", "-0", "../out.zip", "."], False),
            ("zip-deflated", ["zip", "-q", "-r", "-9", "../out.zip", "."], False),
            ("zip-encrypted", ["zip", "-q", "-r", "-P", PASSWORD.decode(), "../out.zip", "."], True),
            ("zip-streamed", ["sh", "-c", "zip -q -r -fz- - . | cat > ../out.zip"], False),
        ]
    if shutil.which("7z"):
        commands += [
            ("7z-deflated", ["7z", "a", "-tzip", "-mx9", "../out.zip", "."], False),
            ("7z-encrypted", ["7z", "a", "-tzip", "-p" + PASSWORD.decode(), "-mem=ZipCrypto",
                              "../out.zip", "."], True),
            ("7z-lzma", ["7z", "a", "-tzip", "-mm=LZMA", "../out.zip", "."], False),
            ("7z-lzma-encrypted", ["7z", "a", "-tzip", "-mm=LZMA", "-p" + PASSWORD.decode(),
                                   "-mem=ZipCrypto", "../out.zip", "."], True),
        ]
    for name, command, encrypted in commands:
        target = os.path.join(scratch, "out.zip")
        if os.path.exists(target):
            os.remove(target)
        if run(command, tree) and os.path.exists(target):
            with open(target, "rb") as archive:
                made.append((name, archive.read(), encrypted))
    if not made:
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
            for folder, _, names in os.walk(tree):
                for item in names:
                    path = os.path.join(folder, item)
                    archive.write(path, os.path.relpath(path, tree))
        made.append(("zipfile", buffer.getvalue(), False))
    return made


def header_text(destination=b"C:\\elsewhere", startup=b"", title=b"Seeded", info=b"made by seeds"):
    return destination + b"\0reserved\0" + startup + b"\0" + title + b"\0" + info + b"\0"


def image_seed(archive, options, flags, startup=b""):
    text = header_text(startup=startup)
    return (bytes([options, 0]) + struct.pack("<IIIH", flags, 100000, 0, len(text))
            + bytes(8) + text + archive)


def switches_seeds():
    text = header_text(startup=b"Hello", title=b"Title")
    lines = [b'"C:\\Program Files\\setup.exe" -auto C:\\out', b"setup.exe -NOAUTO",
             b'"D:\\SETUP.EXE" /AUTO "C:\\a b\\c"', b"setup -info", b"x -AUTO"]
    return [bytes([placement]) + struct.pack("<H", len(line)) + line + text
            for placement, line in zip((0x10, 0, 1, 2, 0x13), lines)]


def encrypted_seed(archive, options=0):
    return bytes([options, len(PASSWORD)]) + bytes(4) + PASSWORD + archive


def spanned_seed(archive, disks, named_exe):
    options = ((disks - 1) << 1) | (1 if named_exe else 0)
    seed = bytes([options])
    for disk in range(1, disks + 1):
        label = b"PKBACK# %03d" % disk
        seed += bytes([len(label)]) + label
    step = max(1, len(archive) // disks)
    for disk in range(1, disks):
        seed += struct.pack("<H", min(step * disk, 0xFFFF))
    # The first answers press OK, Retry, Ignore and so on in the order of the boxes.
    return seed + bytes(6) + b"PK\7\x08" + archive


def lzma_seeds():
    """Entry data as ZIP's LZMA holds it (SDK version, properties size,
    properties, raw stream), after the flags byte (bit 0: end marker) and the
    entry's size in 3 bytes, as fuzz/lzma.cpp reads its input."""
    texts = [b"", b"x", b"the range coder and the window " * 300,
             bytes((i * 37 + i // 7) & 0xFF for i in range(5000))]
    seeds = []
    for n, data in enumerate(texts):
        for lc, lp, pb, dictionary in ((3, 0, 2, 1 << 16), (0, 4, 4, 4096), (4, 0, 0, 1 << 20)):
            filters = [{"id": lzma.FILTER_LZMA1, "dict_size": dictionary, "lc": lc, "lp": lp, "pb": pb}]
            entry = (b"\x09\x14\x05\x00" + lzma._encode_filter_properties(filters[0])
                     + lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters))
            seeds.append(("text%d-lc%d-lp%d-pb%d" % (n, lc, lp, pb),
                          b"\x01" + struct.pack("<I", len(data))[:3] + entry))
    return seeds


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = sys.argv[1]
    seeds = {"image": [], "switches": switches_seeds(), "encrypted": [], "spanned": [], "lzma": lzma_seeds()}
    with tempfile.TemporaryDirectory() as scratch:
        for name, archive, encrypted in archives(scratch):
            if encrypted:
                seeds["encrypted"].append((name, encrypted_seed(archive)))
                continue
            seeds["image"].append((name, image_seed(archive, 0x02, SFX_AUTO_UNZIP)))
            seeds["image"].append((name + "-crc", image_seed(
                archive, 0x01, SFX_AUTO_UNZIP | SFX_CUSTOM_TITLE | SFX_STARTUP_ASK, b"Go on?")))
            seeds["encrypted"].append((name, encrypted_seed(archive)))
            seeds["spanned"].append((name + "-2", spanned_seed(archive, 2, False)))
            seeds["spanned"].append((name + "-3exe", spanned_seed(archive, 3, True)))
    seeds["switches"] = [("line%d" % i, seed) for i, seed in enumerate(seeds["switches"])]
    for target, items in seeds.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, seed in items:
            with open(os.path.join(folder, "seed-" + name), "wb") as out:
                out.write(seed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
