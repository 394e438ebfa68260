"""Names in UTF-8 (flag bit 11) for the end-to-end runner: archives made by
Python's zipfile, 7z and bsdtar from Latin, Greek, CJK and emoji names unzip
to the same characters on the host, with their contents and times; the status
line and the boxes show such names; hostile UTF-8 names are refused or kept
as their own characters inside the destination; a system without wide file
calls takes only names its ANSI page holds exactly.
"""

import io
import os
import subprocess
import time
import zipfile

from tree_files import write_tree

CAPTION = "Morvek Self-Extractor"
DOS_TIME = (2021, 6, 15, 10, 30, 42)
UTF8_FLAG = 0x800
FILES = {
    "café_niño.txt": b"Latin\r\n" * 40,
    "Ελληνικά/αρχείο.txt": b"Greek " * 300,
    "日本語/ファイル.txt": bytes(range(256)) * 8,
    "emoji_😀.txt": b"outside the BMP",
}
FOLDERS = ["dossier_é/"]


def python_zip():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name in FOLDERS:
            archive.writestr(zipfile.ZipInfo(name, date_time=DOS_TIME), b"")
        for name, data in FILES.items():
            info = zipfile.ZipInfo(name, date_time=DOS_TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return buffer.getvalue()


def source_tree(root):
    stamp = time.mktime(DOS_TIME + (0, 0, -1))
    for name in FOLDERS:
        os.makedirs(os.path.join(root, name), exist_ok=True)
    write_tree(root, FILES, stamp)


def tool_zip(command):
    """The archive a tool makes of the tree (as ../out.zip), run inside the tree's folder."""
    def build():
        work = "/tmp/e2e-utf8-%d" % os.getpid()
        subprocess.run(["rm", "-rf", work], check=True)
        source_tree(os.path.join(work, "src"))
        env = dict(os.environ, LC_ALL="C.UTF-8")
        subprocess.run(command, cwd=os.path.join(work, "src"), env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(work, "out.zip"), "rb") as handle:
            data = handle.read()
        subprocess.run(["rm", "-rf", work], check=True)
        return data
    return build


def holds_names(case_dir, out_dir):
    """The destination holds every file and folder, byte-exact UTF-8 names,
    contents and times (local time, two seconds of DOS resolution)."""
    problems = []
    stamp = time.mktime(DOS_TIME + (0, 0, -1))
    found = set()
    for folder, dirs, files in os.walk(out_dir):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(folder, name), out_dir))
    expected = set(FILES) | {f.rstrip("/") for f in FOLDERS} | {os.path.dirname(n) for n in FILES if "/" in n}
    if found != expected:
        problems.append("destination holds %s, expected %s" % (sorted(found), sorted(expected)))
    for name, data in FILES.items():
        path = os.path.join(out_dir, name)
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as handle:
            if handle.read() != data:
                problems.append(name + " differs in content")
        if abs(os.path.getmtime(path) - stamp) > 2:
            problems.append("%s has time %s" % (name, time.ctime(os.path.getmtime(path))))
    return problems


def raw_zip(names, data=b"hostile"):
    """Stores each name's bytes as given with flag bit 11: zipfile writes a
    placeholder of the same length in UTF-8 (and so sets the flag itself),
    which is then replaced in both headers."""
    def placeholder(index, name):
        return ("é" + ("%d" % index).rjust(len(name) - 2, "Q")).encode()
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for index, name in enumerate(names):
            info = zipfile.ZipInfo(placeholder(index, name).decode(), date_time=DOS_TIME)
            archive.writestr(info, data)
    raw = buffer.getvalue()
    for index, name in enumerate(names):
        if raw.count(placeholder(index, name)) != 2:
            raise ValueError("the placeholder of %r is not found exactly twice" % name)
        raw = raw.replace(placeholder(index, name), name)
    return raw


def holds_only(relative, data=b"hostile"):
    def verify(case_dir, out_dir):
        found = []
        for folder, _, files in os.walk(out_dir):
            found += [os.path.relpath(os.path.join(folder, f), out_dir) for f in files]
        if found != [relative]:
            return ["destination holds %s, not just %s" % (found, relative)]
        with open(os.path.join(out_dir, relative), "rb") as handle:
            return [] if handle.read() == data else [relative + " does not hold what it should"]
    return verify


def holds_nothing(case_dir, out_dir):
    found = os.listdir(out_dir)
    return ["extracted although nothing should be: " + ", ".join(found)] if found else []


def error_box(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return ['expect-box caption="%s" text="%s" icon=error buttons=ok' % (CAPTION, escaped),
            "press OK", "expect-exit 1"]  # a failure shown in a box


def unsafe(shown):
    return error_box('Unsafe file name in Zip: "%s" - unzip operation cancelled.' % shown)


def name_status_zip():
    """A first entry to show in the status line, then one whose file exists."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name in ("日本語.txt", "Ωmega.txt"):
            archive.writestr(zipfile.ZipInfo(name, date_time=DOS_TIME), b"new")
    return buffer.getvalue()


def write_file(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


WINDOWS_98 = [("HKCU\\Software\\Wine\\AppDefaults\\sample.exe", "Version", "win98")]

CASES = [
    dict(name="utf8-names-python-zipfile", build=[], args='-AUTO "{out}"', zip=python_zip,
         verify=holds_names, steps=["expect-exit 0"]),
    dict(name="utf8-names-7z", build=[], args='-AUTO "{out}"',
         zip=tool_zip(["7z", "a", "-tzip", "-mcu=on", "-bd", "../out.zip", "."]), verify=holds_names, steps=["expect-exit 0"]),
    dict(name="utf8-names-bsdtar", build=[], args='-AUTO "{out}"',
         zip=tool_zip(["bsdtar", "--format", "zip", "--options", "zip:compression=store", "-cf",
                       "../out.zip", "."]),
         verify=holds_names, steps=["expect-exit 0"]),
    # The overwrite question names a UTF-8 entry while the status line still
    # names the one before it.
    dict(name="utf8-names-status-and-question", build=["--folder", "{out}"], args="", zip=name_status_zip,
         prepare=lambda case_dir, out: write_file(os.path.join(out, "Ωmega.txt"), b"old"),
         verify=lambda case_dir, out: [] if sorted(os.listdir(out)) == ["Ωmega.txt", "日本語.txt"] and
         open(os.path.join(out, "Ωmega.txt"), "rb").read() == b"old" else ["wrong files: %s" % os.listdir(out)],
         steps=['expect-dialog caption="%s - sample.exe"' % CAPTION, "click id=1",
                'expect-box caption="%s" text="File {out_step_bare}\\\\Ωmega.txt already exists.  Overwrite file?" '
                'icon=none buttons=yesnocancel' % CAPTION,
                'expect-control id=109 text="Unzipping 日本語.txt"', "press NO",
                'expect-box caption="%s" text="1 file(s) unzipped successfully" icon=none buttons=ok' % CAPTION,
                "press OK", "click id=2", "expect-exit 0"]),
    # Fullwidth dots and solidi are ordinary characters: one file, inside.
    dict(name="utf8-hostile-fullwidth-kept", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: raw_zip(["．．／．．＼evil.txt".encode()]),
         verify=holds_only("．．／．．＼evil.txt"), steps=["expect-exit 0"]),
    dict(name="utf8-hostile-overlong-dotdot", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: raw_zip([b"\xc0\xae\xc0\xae\xc0\xafevil.txt"]), verify=holds_nothing,
         steps=unsafe("\ufffd\ufffd\ufffdevil.txt")),
    dict(name="utf8-hostile-lone-continuation", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: raw_zip([b"a/\x80evil.txt"]), verify=holds_nothing, steps=unsafe("a/\ufffdevil.txt")),
    dict(name="utf8-hostile-cut-sequence", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: raw_zip([b"evil\xe6\x97.txt"]), verify=holds_nothing, steps=unsafe("evil\ufffd.txt")),
    dict(name="utf8-hostile-encoded-surrogate", build=["--unchecked"], args='-AUTO "{out}"',
         zip=lambda: raw_zip([b"\xed\xa0\x80evil.txt"]), verify=holds_nothing, steps=unsafe("\ufffdevil.txt")),
    # Told to be Windows 98: no wide file calls, so only exact ANSI names.
    dict(name="utf8-no-wide-calls-ansi-name", build=[], args='-AUTO "{out}"', registry=WINDOWS_98,
         zip=lambda: raw_zip(["café €.txt".encode()], b"data"), verify=holds_only("café €.txt", b"data"),
         steps=["expect-exit 0"]),
    dict(name="utf8-no-wide-calls-refused", build=["--unchecked"], args='-AUTO "{out}"', registry=WINDOWS_98,
         zip=lambda: raw_zip(["日本.txt".encode()], b"data"), verify=holds_nothing,
         steps=error_box('The name "??.txt" holds characters that this Windows cannot use in a file name - '
                         "unzip operation cancelled.")),
]
