"""Hostile and broken archives for the end-to-end runner: each case builds its
own archive (Python's zipfile, real bzip2 entries included), appends
it unchecked, and expects the stub's error box; the runner checks that
nothing appears outside the destination, and each case what is inside it.
"""

import io
import os
import struct
import subprocess
import zipfile
import zlib

CAPTION = "Morvek Self-Extractor"
DOS_TIME = (2021, 6, 15, 10, 30, 42)


def make_zip(entries, compression=zipfile.ZIP_STORED):
    """Stores each name byte for byte: zipfile turns backslashes into "/" in
    a name it is given, a hostile writer does not. Each entry is written under
    a placeholder of the name's length, which is then replaced in the local
    and the central header alike, so every offset stays right."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for index, (name, data) in enumerate(entries):
            placeholder = ("%d" % index).rjust(len(name), "Q")
            info = zipfile.ZipInfo(placeholder, date_time=DOS_TIME)
            info.compress_type = compression
            archive.writestr(info, data)
    raw = buffer.getvalue()
    for index, (name, _) in enumerate(entries):
        placeholder = ("%d" % index).rjust(len(name), "Q").encode()
        if raw.count(placeholder) != 2:
            raise ValueError("the placeholder of %r is not found exactly twice" % name)
        raw = raw.replace(placeholder, name.encode("latin-1"))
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


DAMAGED_DATA = b"the real data, read back in full\r\n" * 200


def bad_crc():
    """The first entry's local header claims another CRC than its data has."""
    raw = bytearray(make_zip([("damaged.txt", DAMAGED_DATA), ("after.txt", b"never reached")]))
    raw[14:18] = struct.pack("<I", 0x0BADC0DE)
    return bytes(raw)


def holds_only(relative, data):
    """A verify function: the destination holds just this one file."""
    def verify(case_dir, out_dir):
        found = []
        for folder, _, files in os.walk(out_dir):
            found += [os.path.relpath(os.path.join(folder, f), out_dir) for f in files]
        problems = [] if found == [relative] else ["destination holds %s, not just %s" % (found, relative)]
        path = os.path.join(out_dir, relative)
        if os.path.isfile(path):
            with open(path, "rb") as handle:
                if handle.read() != data:
                    problems.append(relative + " does not hold what it should")
        return problems
    return verify


def holds_nothing(case_dir, out_dir):
    found = os.listdir(out_dir)
    return ["extracted although nothing should be: " + ", ".join(found)] if found else []


def holds_prefix(relative, data):
    """A verify function: at most this one file, holding a part of data."""
    def verify(case_dir, out_dir):
        found = os.listdir(out_dir)
        if found not in ([], [relative]):
            return ["destination holds %s" % found]
        if found:
            with open(os.path.join(out_dir, relative), "rb") as handle:
                written = handle.read()
            if not data.startswith(written) or len(written) == len(data):
                return ["%s holds %d bytes that are no partial copy" % (relative, len(written))]
        return []
    return verify


def holds_files(expected):
    """A verify function: the destination holds exactly these files (relative
    name -> data, or None for any data)."""
    def verify(case_dir, out_dir):
        found = {}
        for folder, _, files in os.walk(out_dir):
            for f in files:
                with open(os.path.join(folder, f), "rb") as handle:
                    found[os.path.relpath(os.path.join(folder, f), out_dir)] = handle.read()
        if sorted(found) != sorted(expected):
            return ["destination holds %s, not %s" % (sorted(found), sorted(expected))]
        return [name + " does not hold what it should" for name, data in expected.items()
                if data is not None and found[name] != data]
    return verify


def on_drive_m(folder):
    """A "before" step: drive M: over a folder of the case."""
    return 'run-helper "\\"{bin_step_bare}\\\\mountdrive.exe\\" M fixed {case_unix_step_bare}/%s"' % folder


UNMOUNT_M = 'run-helper "\\"{bin_step_bare}\\\\mountdrive.exe\\" M none"'


def mount_tiny(size):
    """A prepare function: the destination on a tmpfs of its own."""
    def prepare(case_dir, out_dir):
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", out_dir], check=True)
    return prepare


def unmounting(verify):
    def wrapped(case_dir, out_dir):
        try:
            return verify(case_dir, out_dir)
        finally:
            subprocess.run(["umount", out_dir], stderr=subprocess.DEVNULL)
    return wrapped


def can_mount_tmpfs():
    """Only where a tmpfs can be mounted (root, and a system that allows it)."""
    script = "d=$(mktemp -d) && mount -t tmpfs -o size=16k tmpfs $d && umount $d; r=$?; rmdir $d; exit $r"
    return os.geteuid() == 0 and subprocess.run(["sh", "-c", script], stdout=subprocess.DEVNULL,
                                                stderr=subprocess.DEVNULL).returncode == 0


def error_box(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return ['expect-box caption="%s" text="%s" icon=error buttons=ok' % (CAPTION, escaped),
            "press OK", "expect-exit 1"]  # a failure shown in a box


def unsafe(name):
    return error_box('Unsafe file name in Zip: "%s" - unzip operation cancelled.' % name)


CASES = [
    dict(name="hostile-dotdot-name", build=["--unchecked"], args='-AUTO "{out}"', verify=holds_nothing,
         zip=lambda: make_zip([("../esc1.txt", b"escaped")]), steps=unsafe("../esc1.txt")),
    dict(name="hostile-backslash-dotdot", build=["--unchecked"], args='-AUTO "{out}"', verify=holds_nothing,
         zip=lambda: make_zip([("a\\..\\..\\e.t", b"escaped")]), steps=unsafe("a\\..\\..\\e.t")),
    dict(name="hostile-drive-name", build=["--unchecked"], args='-AUTO "{out}"', verify=holds_nothing,
         zip=lambda: make_zip([("C:\\xy\\ex.t", b"escaped")]), steps=unsafe("C:\\xy\\ex.t")),
    # Below a destination a name with a server in front is a path like any
    # other: it lands inside, never on a share.
    dict(name="hostile-unc-name-stays-inside", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("\\\\srv\\sh\\ex", b"escaped")]),
         verify=holds_only(os.path.join("srv", "sh", "ex"), b"escaped"),
         steps=["timeout 60000", "expect-exit 0"]),
    # The destination "\" is the root of the image's drive (M:, the case's out
    # folder); names that begin with separators land below it, never on the
    # share \\evil\share or another server.
    dict(name="hostile-root-destination-unc-name", build=["--unchecked"], image=os.path.join("out", "sample.exe"),
         start_as="M:\\sample.exe", before=[on_drive_m("out")], args="-AUTO \\",
         zip=lambda: make_zip([("//evil/share/x.txt", b"one"), ("\\/srv\\sh/y.txt", b"two")]),
         verify=holds_files({"sample.exe": None, os.path.join("evil", "share", "x.txt"): b"one",
                             os.path.join("srv", "sh", "y.txt"): b"two"}),
         steps=["timeout 60000", "expect-exit 0", UNMOUNT_M]),
    # LZMA is read (Python's zipfile writes it with an end marker); bzip2 is not.
    dict(name="lzma-python-entry", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("lzma-en.txt", b"packed with LZMA " * 50)], zipfile.ZIP_LZMA),
         verify=holds_only("lzma-en.txt", b"packed with LZMA " * 50),
         steps=["timeout 60000", "expect-exit 0"]),
    dict(name="hostile-bzip2-entry", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: make_zip([("bzip2-e.txt", b"packed with bzip2 " * 50)], zipfile.ZIP_BZIP2),
         verify=holds_only("bzip2-e.txt", b""),  # created, then refused: it stays empty
         steps=error_box("Unsupported compression method")),
    # The file is written in full, then the CRC comparison ends the run.
    dict(name="hostile-bad-crc", build=["--unchecked"], args='-AUTO "{out}"', zip=bad_crc,
         verify=holds_only("damaged.txt", DAMAGED_DATA),
         steps=error_box("ZIP damaged: file {out_step_bare}\\damaged.txt: Bad CRC %08x (should be 0badc0de).  "
                         "Possible cause: file transfer error." % zlib.crc32(DAMAGED_DATA))),
    dict(name="hostile-truncated-data", build=["--unchecked"], args='-AUTO "{out}"',
         zip=truncated, verify=holds_prefix("big-one.bin", noise(20000)),
         steps=error_box("Error reading {case_step_bare}\\sample.exe.  Possible cause: bad disk or file "
                         "transfer error. <2>")),
]

# A destination on a tiny file system of its own: the disk fills up.
if can_mount_tmpfs():
    CASES.append(dict(
        name="hostile-disk-full", build=[], args='-AUTO "{out}"', prepare=mount_tiny("64k"),
        zip=lambda: make_zip([("big-one.bin", noise(300000))]),
        verify=unmounting(holds_prefix("big-one.bin", noise(300000))),
        steps=error_box("Error writing to {out_step_bare}\\big-one.bin.  Possible cause: disk full.")))
