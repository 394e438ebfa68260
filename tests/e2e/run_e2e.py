#!/usr/bin/env python3
"""End-to-end tests of the self-extractor under Wine.

Each case builds a ZIP archive, turns it into a self-extractor with the
builder, runs the image under Wine with driver.exe playing the user through a
step script, then compares what was extracted with what Info-ZIP unzip makes
of the same archive and checks that nothing was written anywhere else.

    tests/e2e/run_e2e.py [--build-root DIR] [--only TEXT] [--arch win64|win32] [--list]

Run from anywhere; without a Wine environment of its own it starts one with
scripts/wine_env.sh (virtual display, one prefix for the whole run, cleanup of
every process on exit) and runs itself inside it. Prints one line per case and
a closing "N passed, N failed"; the exit code is 0 only when every case passed.
Python 3 standard library only.
"""

import argparse
import glob
import importlib.util
import os
import queue
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

from tree_files import write_tree

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CAPTION = "Morvek Self-Extractor"
MSG_INCOMPLETE = "This is an incomplete self-extractor;\nplease re-create the file and try again."
MSG_HEADER_CORRUPT = ("Morvek Self-Extractor header corrupt.  Possible cause:  "
                      "bad disk or file transfer error")
MSG_OLD_WINDOWS = "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"
CONFIG_MARKER = bytes([0x52, 0x44, 0x51, 0x01, 0x73, 0x66, 0x78, 0x02])
CONFIG_HEADER_TEXT_OFFSET = 16
DOS_TIME = (2021, 6, 15, 10, 30, 42)


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def win_path(path):
    """Wine maps the Unix root to drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def quote_step(text):
    """Quotes a value for the driver's step language."""
    escaped = (text.replace("\\", "\\\\").replace('"', '\\"')
               .replace("\n", "\\n").replace("\t", "\\t"))
    return '"' + escaped + '"'


# ---- archives ---------------------------------------------------------------

SMALL_ARCHIVE = [
    # (name, data, compression); a name ending in "/" is a folder entry
    ("readme.txt", b"Hello from the self-extractor.\r\n", zipfile.ZIP_STORED),
    ("docs/", None, None),
    ("docs/guide.txt", b"".join(b"line %d of the guide\n" % i for i in range(400)), zipfile.ZIP_DEFLATED),
    ("docs/deep/empty.dat", b"", zipfile.ZIP_STORED),
    ("data.bin", bytes((i * 7 + 3) & 0xFF for i in range(5000)), zipfile.ZIP_DEFLATED),
]


def write_zip(path, entries):
    with zipfile.ZipFile(path, "w") as archive:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=DOS_TIME)
            if data is None:
                info.external_attr = 0o40755 << 16 | 0x10
                archive.writestr(info, b"")
            else:
                info.compress_type = method
                info.external_attr = 0o644 << 16
                archive.writestr(info, data)


# ---- file trees -------------------------------------------------------------

def tree(root, skip=()):
    """Maps every path under root to (kind, size, mtime, bytes-or-None)."""
    found = {}
    if not os.path.isdir(root):
        return found
    for folder, dirs, files in os.walk(root):
        relative_folder = os.path.relpath(folder, root)
        dirs[:] = [d for d in dirs if os.path.normpath(os.path.join(relative_folder, d)) not in skip]
        for d in dirs:
            found[os.path.normpath(os.path.join(relative_folder, d))] = ("dir", 0, 0, None)
        for f in files:
            path = os.path.join(folder, f)
            relative = os.path.normpath(os.path.join(relative_folder, f))
            if relative in skip:
                continue
            st = os.lstat(path)
            found[relative] = ("file", st.st_size, int(st.st_mtime), None)
    return found


def read_tree(root):
    result = {}
    for relative, (kind, size, mtime, _) in tree(root).items():
        data = None
        if kind == "file":
            with open(os.path.join(root, relative), "rb") as handle:
                data = handle.read()
        result[relative.replace(os.sep, "/")] = (kind, size, mtime, data)
    return result


def compare_extraction(actual_root, zip_path, scratch):
    """Differences between what the stub extracted and what unzip extracts."""
    reference = os.path.join(scratch, "reference")
    shutil.rmtree(reference, ignore_errors=True)
    os.makedirs(reference)
    subprocess.run(["unzip", "-qq", "-o", zip_path, "-d", reference], check=True)
    expected, actual = read_tree(reference), read_tree(actual_root)
    problems = []
    for name in sorted(set(expected) | set(actual)):
        if name not in actual:
            problems.append("missing %s" % name)
        elif name not in expected:
            problems.append("unexpected %s" % name)
        elif expected[name][0] != actual[name][0]:
            problems.append("%s is a %s, expected a %s" % (name, actual[name][0], expected[name][0]))
        elif expected[name][3] != actual[name][3]:
            problems.append("%s differs in content (%d bytes, expected %d)"
                            % (name, actual[name][1], expected[name][1]))
        elif expected[name][0] == "file" and abs(expected[name][2] - actual[name][2]) > 2:
            problems.append("%s has time %s, expected %s" % (
                name, time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(actual[name][2])),
                time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(expected[name][2]))))
    return problems


def compare_folder(actual_root, source):
    """Differences between the extracted tree and the folder the image was made of."""
    expected, actual = read_tree(source), read_tree(actual_root)
    problems = ["missing %s" % n for n in sorted(set(expected) - set(actual))]
    problems += ["unexpected %s" % n for n in sorted(set(actual) - set(expected))]
    for name in sorted(set(expected) & set(actual)):
        if expected[name][0] != actual[name][0] or expected[name][3] != actual[name][3]:
            problems.append("%s differs" % name)
        elif expected[name][0] == "file" and expected[name][2] != actual[name][2]:
            problems.append("%s has time %d, expected %d" % (name, actual[name][2], expected[name][2]))
    return problems


def fill_folder(root, password_file=None):
    """A small tree with an empty file and an empty folder, at even-second times."""
    files = {"readme.txt": b"Packed by the builder itself.\r\n",
             "docs/guide.txt": b"".join(b"line %d of the guide\n" % i for i in range(400)),
             "docs/deep/empty.dat": b"",
             "data.bin": bytes((i * 7 + 3) & 0xFF for i in range(5000))}
    write_tree(root, files)
    os.makedirs(os.path.join(root, "nothing", "inside"))


def fill_utf8_folder(root):
    """Names beyond any one code page, in folders and files, and an empty folder."""
    for name in ("d\u00e9j\u00e0 vu/\u65e5\u672c\u8a9e.txt", "\u0394\u03b5\u03bb\u03c4\u03af\u03bf.txt",
                 "plain.txt"):
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as handle:
            handle.write(name.encode("utf-8") + b"\n")
        os.utime(path, (1600000000, 1600000000))
    os.makedirs(os.path.join(root, "\u0432\u0441\u0451 \u043f\u0443\u0441\u0442\u043e"))


def changes(before, after):
    found = []
    for name in sorted(set(before) | set(after)):
        if name not in before:
            found.append("created " + name)
        elif name not in after:
            found.append("removed " + name)
        elif before[name][:3] != after[name][:3] and before[name][0] == "file":
            found.append("changed " + name)
    return found


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(data)


def expect_tree(root, expected):
    """Problems unless root holds exactly these files with these contents."""
    actual = {name: entry[3] for name, entry in read_tree(root).items() if entry[0] == "file"}
    if actual == expected:
        return []
    return ["destination holds %s, expected %s" % (sorted(actual), sorted(expected))] + [
        "%s holds %r, expected %r" % (name, actual.get(name), data)
        for name, data in sorted(expected.items()) if actual.get(name) != data]


def expect_archive_except(root, scratch, kept):
    """The archive was unzipped, except for the files that were kept as they were."""
    problems = []
    for name, data in kept.items():
        path = os.path.join(root, name)
        with open(path, "rb") as handle:
            if handle.read() != data:
                problems.append("%s was replaced" % name)
        os.remove(path)
    archive = os.path.join(os.environ["WINE_ENV_WORK"], "small.zip")
    return problems + [p for p in compare_extraction(root, archive, scratch)
                       if p not in ["missing " + name for name in kept]]


def expect_echoed_args(case_dir):
    path = os.path.join(case_dir, "args.txt")
    if not os.path.exists(path):
        return ["the archiver was not started"]
    with open(path, "rb") as handle:
        line = handle.read().decode("latin-1")
    # The registered command is cut at its first blank; the image path follows in quotes.
    image = win_path(os.path.join(case_dir, "sample.exe"))
    if not line.endswith(' "%s"' % image) or not line.startswith('"') or "%1" in line:
        return ["the archiver got %r, expected '\"...echoargs.exe\" \"%s\"'" % (line, image)]
    return []


def overwrite_box():
    return ('expect-box caption="%s" text="File {out_step_bare}\\\\readme.txt already exists.  '
            'Overwrite file?" icon=none buttons=yesnocancel' % CAPTION)


# ---- images -----------------------------------------------------------------

def patch_config(image, offset_in_block, value):
    with open(image, "r+b") as handle:
        data = handle.read()
        at = data.find(CONFIG_MARKER)
        if at < 0:
            raise RuntimeError("no configuration block in " + image)
        handle.seek(at + offset_in_block)
        handle.write(struct.pack("<I", value))


def header_text_beyond_file(image):
    """The header text's offset points past the end of the file."""
    patch_config(image, CONFIG_HEADER_TEXT_OFFSET, os.path.getsize(image) + 4096)


# ---- cases ------------------------------------------------------------------
# A case is a dict:
#   name      unique, short
#   program   instead of an image: a program of tests/e2e and its arguments
#   build     sfxbuild options; folder: fill(path) makes a folder the builder
#             packs itself (extract "folder": the destination must equal it);
#             archive: its entries (default SMALL_ARCHIVE),
#             or zip: a function returning the archive's bytes as they are;
#             image: the image's file name (default sample.exe)
#   args      the command tail after the image's quoted path
#   steps     driver steps after "start" (driver.exe without arguments lists them)
#   extract   "archive": the destination must equal unzip's output of the
#             archive; absent: nothing may appear there.  verify(case_dir,
#             out_dir) -> problems replaces that check
#   inputs    inputs(case_dir), before the build: files the build options name
#   patch     a function applied to the built image
#   prepare   prepare(case_dir, out_dir), before the run
#   env       env(case_dir) -> variables for the run
#   registry  (key, value or None, data[, type]) values set in a copy of the
#             prefix made for this case alone
#   may_write paths under "case/" or "C:/" the run may create or change
#   expect_failure  the driver must report a mismatch (checks of the driver)
# Places: {out}, {case}, {bin} are the Windows paths of the destination, the
# case's folder and the test programs' folder (in build, args, registry);
# in steps {out_step}, {case_step} give them escaped and quoted, and
# {out_step_bare}, {case_step_bare} escaped without quotes.

DRIVER_CASES = [
    # The driver's own checks, against a small program of ours: a failing
    # stub test is only believed when these pass.
    dict(name="driver-error-box", program="testee.exe error", steps=[
        'expect-box caption="%s" text="Broken.\\nSecond line." icon=error buttons=ok' % CAPTION,
        "press OK", "expect-exit 1"]),
    dict(name="driver-question-box", program="testee.exe question", steps=[
        'expect-box caption="%s" text="Go on?" icon=question buttons=yesno' % CAPTION,
        "press NO", "expect-exit 7"]),
    dict(name="driver-plain-box", program="testee.exe plain", steps=[
        'expect-box caption="Other Caption" text="Plain words" icon=none buttons=okcancel',
        "press CANCEL", "expect-exit 2"]),
    dict(name="driver-dialog", program="testee.exe dialog", steps=[
        'expect-dialog caption="Testee Dialog"', 'set-text id=106 "C:\\\\out"', 'expect-control id=106 text="C:\\\\out"',
        "check id=102 state=1", "click id=1", 'expect-control id=109 text="got C:\\\\out check=1"',
        "screenshot driver-dialog", "click id=2",
        "wait-no-window", "expect-exit 2"]),
    dict(name="driver-catches-wrong-text", program="testee.exe error", expect_failure=True, steps=[
        'expect-box caption="%s" text="Broken." icon=error buttons=ok' % CAPTION, "press OK", "expect-exit 1"]),
    dict(name="driver-catches-unexpected-box", program="testee.exe dialog", expect_failure=True, steps=[
        'expect-dialog caption="Testee Dialog"', "set-text id=106 box", "click id=1",
        'expect-control id=109 text="got box check=0"']),
]

INFO = "Made on 2026-12-13 for the tests\nsecond line of information"
INFO_BOX = 'expect-box caption="%s" text=%s icon=none buttons=ok' % (CAPTION, quote_step(INFO))
MAIN_DIALOG = 'expect-dialog caption="%s - sample.exe"' % CAPTION


def startup_box(text, buttons, caption=CAPTION):
    return "expect-box caption=%s text=%s icon=none buttons=%s" % (quote_step(caption), quote_step(text), buttons)


STUB_CASES = [
    # The creation information: "-info" anywhere, before the switches; -INFO is not it.
    dict(name="info-shows-creation-info", build=["--info", INFO], args="-info",
         steps=[INFO_BOX, "press OK", "expect-exit 0"]),
    dict(name="info-after-auto-extracts-nothing", build=["--info", INFO, "--auto"], args='-AUTO "{out}" -info',
         steps=[INFO_BOX, "press OK", "expect-exit 0"]),
    dict(name="info-inside-quotes", build=["--info", INFO], args='"x-infoy"',
         steps=[INFO_BOX, "press OK", "expect-exit 0"]),
    dict(name="info-in-capitals-opens-dialog", build=["--info", INFO], args="-INFO",
         steps=[MAIN_DIALOG, "click id=2", "expect-exit 2"]),
    dict(name="info-empty-without-header-text", build=["--info", INFO, "--no-header-text"], args="-info",
         steps=['expect-box caption="%s" text="" icon=none buttons=ok' % CAPTION, "press OK", "expect-exit 0"]),

    # Completeness: message 0, but "-info" is looked at first.
    dict(name="incomplete-refused", build=["--info", INFO, "--incomplete", "--auto"], args="",
         steps=['expect-box caption="%s" text=%s icon=error buttons=ok' % (CAPTION, quote_step(MSG_INCOMPLETE)),
                "press OK", "expect-exit 3"]),
    dict(name="incomplete-still-shows-info", build=["--info", INFO, "--incomplete"], args="-info",
         steps=[INFO_BOX, "press OK", "expect-exit 0"]),

    # The startup message: buttons and caption, No and Cancel end the run.
    dict(name="startup-ok-then-auto-unzip", build=["--startup-message", "Read me first.", "--auto"],
         args='-AUTO "{out}"', extract="archive",
         steps=[startup_box("Read me first.", "ok"), "press OK", "expect-exit 0"]),
    dict(name="startup-yes-unzips", build=["--startup-message", "Unzip now?", "--startup-ask"],
         args='-AUTO "{out}"', extract="archive",
         steps=[startup_box("Unzip now?", "yesno"), "press YES", "expect-exit 0"]),
    dict(name="startup-no-ends-run", build=["--startup-message", "Unzip now?", "--startup-ask"],
         args='-AUTO "{out}"',
         steps=[startup_box("Unzip now?", "yesno"), "press NO", "expect-exit 2"]),
    dict(name="startup-cancel-ends-run",
         build=["--startup-message", "Go?", "--startup-ask", "--startup-okcancel", "--custom-title", "Custom Setup"],
         args='-AUTO "{out}"',
         steps=[startup_box("Go?", "okcancel", "Custom Setup"), "press CANCEL", "expect-exit 2"]),
    dict(name="startup-okcancel-alone-is-ok",
         build=["--startup-message", "Just so you know.", "--startup-okcancel"], args='-AUTO "{out}"',
         extract="archive", steps=[startup_box("Just so you know.", "ok"), "press OK", "expect-exit 0"]),
    dict(name="startup-title-without-flag-ignored",
         build=["--startup-message", "Hello", "--title-text", "Not Used"], args="",
         steps=[startup_box("Hello", "ok"), "press OK", MAIN_DIALOG, "click id=2", "expect-exit 2"]),
    dict(name="startup-empty-custom-title-uses-default",
         build=["--startup-message", "Hello", "--custom-title", ""], args="",
         steps=[startup_box("Hello", "ok"), "press OK", MAIN_DIALOG, "click id=2", "expect-exit 2"]),

    # Header text that cannot be read.
    dict(name="header-text-beyond-file", build=["--info", INFO, "--no-crc"], args="-info",
         patch=header_text_beyond_file,
         steps=['expect-box caption="%s" text="%s" icon=error buttons=ok' % (CAPTION, MSG_HEADER_CORRUPT),
                "press OK", "expect-exit 3"]),

    # The version gate, in a copy of the prefix told to be an old Windows.
    dict(name="old-windows-refused", build=["--auto"], args='-AUTO "{out}"',
         registry=[("HKCU\\Software\\Wine\\AppDefaults\\sample.exe", "Version", "win31")],
         steps=['expect-box caption="%s" text="%s" icon=none buttons=ok' % (CAPTION, MSG_OLD_WINDOWS),
                "press OK", "expect-exit 1"]),

    # The dialog: unzip by hand, report, close.
    dict(name="dialog-unzip-reports-count", build=["--folder", "{out}"], args="", extract="archive",
         steps=[MAIN_DIALOG, "expect-control id=106 text={out_step}", "click id=1",
                'expect-box caption="%s" text="4 file(s) unzipped successfully" icon=none buttons=ok' % CAPTION,
                "press OK", 'expect-control id=109 text="4 file(s) unzipped successfully"',
                "click id=2", "expect-exit 0"]),
    dict(name="dialog-folder-typed-in", build=["--folder", "C:\\not-this-one"], args="", extract="archive",
         steps=[MAIN_DIALOG, "set-text id=106 {out_step}", "click id=1",
                'expect-box caption="%s" text="4 file(s) unzipped successfully" icon=none buttons=ok' % CAPTION,
                "press OK", "click id=2", "expect-exit 0"]),

    # An existing file: the question, and what each answer leaves on disk.
    dict(name="overwrite-yes-replaces", build=[], args='-AUTO "{out}"', extract="archive",
         prepare=lambda case_dir, out: write_file(os.path.join(out, "readme.txt"), b"old"),
         steps=[overwrite_box(), "press YES", "expect-exit 0"]),
    dict(name="overwrite-no-keeps-file", build=[], args='-AUTO "{out}"',
         prepare=lambda case_dir, out: write_file(os.path.join(out, "readme.txt"), b"old"),
         verify=lambda case_dir, out: expect_archive_except(out, case_dir, {"readme.txt": b"old"}),
         steps=[overwrite_box(), "press NO", "expect-exit 0"]),
    dict(name="overwrite-cancel-stops", build=[], args='-AUTO "{out}"',
         prepare=lambda case_dir, out: write_file(os.path.join(out, "readme.txt"), b"old"),
         verify=lambda case_dir, out: expect_tree(out, {"readme.txt": b"old"}),
         steps=[overwrite_box(), "press CANCEL", "expect-exit 2"]),

    # Run hands the image to the registered archiver (our stand-in) and closes.
    dict(name="run-archiver-gets-image-path", build=[], args="",
         registry=[("HKCR\\morvek\\shell\\open\\command", None, '"{bin}\\echoargs.exe" "%1"')],
         env=lambda case_dir: {"ECHOARGS_OUT": win_path(os.path.join(case_dir, "args.txt"))},
         may_write={os.path.join("case", "args.txt")},
         verify=lambda case_dir, out: expect_echoed_args(case_dir),
         steps=[MAIN_DIALOG, "click id=113", "expect-exit 2"]),

    # Images the builder packed itself from a folder.
    dict(name="folder-image-round-trip", build=[], folder=fill_folder, args='-AUTO "{out}"', extract="folder",
         steps=["expect-exit 0"]),
    dict(name="folder-image-utf8-names", build=[], folder=fill_utf8_folder, args='-AUTO "{out}"', extract="folder",
         steps=["expect-exit 0"]),
    dict(name="folder-image-empty-source", build=[], folder=os.makedirs, args='-AUTO "{out}"', extract="folder",
         steps=["expect-exit 0"]),
    dict(name="folder-image-encrypted-through-prompt", build=["--password-file", "{case_unix}/password.txt"],
         folder=lambda root: (fill_folder(root), write_file(os.path.join(os.path.dirname(root), "password.txt"),
                                                            b"Open sesame\n")),
         args='-AUTO "{out}"', extract="folder",
         steps=['expect-dialog caption="%s - Password"' % CAPTION, 'set-text id=402 "Open sesame"', "click id=1",
                "expect-exit 0"]),

    # Automatic mode.
    dict(name="auto-switch-unzips-to-folder", build=[], args='-AUTO "{out}"', extract="archive",
         steps=["expect-exit 0"]),
    dict(name="auto-flag-unzips-to-header-folder", build=["--auto", "--folder", "{out}"], args="",
         extract="archive", steps=["expect-exit 0"]),
    dict(name="auto-switch-lower-case-unquoted", build=["--folder", "C:\\nowhere"], args="/auto {out}",
         extract="archive", steps=["expect-exit 0"]),
    dict(name="noauto-overrides-auto-flag", build=["--auto", "--folder", "{out}"], args="-noauto",
         steps=[MAIN_DIALOG, "click id=2", "expect-exit 2"]),
]


# ---- running ----------------------------------------------------------------

class Runner:
    def __init__(self, options):
        self.options = options
        self.build_root = options.build_root
        self.e2e_bin = os.path.join(self.build_root, "win64", "tests", "e2e")
        os.environ["SFX_E2E_BIN"] = self.e2e_bin   # for cases that run a test program themselves
        self.stub = os.path.join(self.build_root, options.arch, "sfxstub.exe")
        self.builder = os.path.join(self.build_root, "native", "sfxbuild")
        self.work = os.environ["WINE_ENV_WORK"]
        self.base_prefix = os.environ["WINEPREFIX"]
        self.loader = os.environ["WINELOADER"]
        self.server = os.environ["WINESERVER"]
        self.step_timeout = options.step_timeout
        self.zip_path = os.path.join(self.work, "small.zip")
        write_zip(self.zip_path, SMALL_ARCHIVE)

    def wine(self, prefix, args, **kwargs):
        env = dict(os.environ, WINEPREFIX=prefix)
        return subprocess.run([self.loader] + args, env=env, **kwargs)

    def watched_areas(self, prefix, case_dir):
        """Everything a stub could write to besides its destination."""
        found = {}
        for area, root, skip in (("case", case_dir, {"out", "driver.txt", "script.txt", "prefix", "reference",
                                                     "source", "password.txt"}),
                                 ("C:", os.path.join(prefix, "drive_c"), {"windows"})):
            for name, entry in tree(root, skip=skip).items():
                found[os.path.join(area, name)] = entry
        return found

    def build_image(self, case, case_dir, zip_path, expand):
        image = os.path.join(case_dir, case.get("image", "sample.exe"))
        if case.get("inputs"):
            case["inputs"](case_dir)
        options = [expand(o) for o in case["build"]]
        sources = ["--stub", self.stub, zip_path]
        # The case's archive reaches the stub in the form the case wrote it.
        if not case.get("folder") and "--unchecked" not in options and not case.get("repack"):
            options = ["--as-written"] + options
        if case.get("folder"):
            sources = ["--stub", self.stub, os.path.join(case_dir, "source")]
            case["folder"](os.path.join(case_dir, "source"))
        result = subprocess.run([self.builder] + options + sources + [image],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            raise RuntimeError("sfxbuild failed: " + result.stdout.strip())
        if case.get("patch"):
            case["patch"](image)
        return image

    def prepare_prefix(self, case, case_dir, expand):
        if not case.get("registry"):
            return self.base_prefix, None
        prefix = os.path.join(case_dir, "prefix")
        subprocess.run(["cp", "-a", self.base_prefix, prefix], check=True)
        env = dict(os.environ, WINEPREFIX=prefix)
        subprocess.run([self.server, "-p"], env=env, check=True)
        for key, value, data, *kind in case["registry"]:
            where = ["/ve"] if value is None else ["/v", value]
            kind = ["/t", kind[0]] if kind else []
            self.wine(prefix, ["reg", "add", key] + where + kind + ["/d", expand(data), "/f"],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return prefix, env

    def run_driver(self, prefix, script_path, transcript_path, extra_env, case_timeout):
        """Runs the driver, taking screenshots when it asks; returns (rc, transcript)."""
        command = [self.loader, os.path.join(self.e2e_bin, "driver.exe"),
                   "-t", str(self.step_timeout), "-f", win_path(script_path)]
        env = dict(os.environ, WINEPREFIX=prefix, **extra_env)
        lines = []
        process = subprocess.Popen(command, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True, encoding="utf-8", errors="replace",
                                   cwd=os.path.dirname(script_path))
        deadline = time.time() + case_timeout
        # A reader thread, so that a driver stuck in Wine cannot stall the run.
        incoming = queue.Queue()
        reader = threading.Thread(target=lambda: [incoming.put(l) for l in process.stdout] + [incoming.put(None)],
                                  daemon=True)
        reader.start()
        while True:
            try:
                line = incoming.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                line = None
            if line is None:
                break
            line = line.rstrip("\r\n")
            lines.append(line)
            if line.startswith("screenshot "):
                self.screenshot(line.split(" ", 1)[1])
                process.stdin.write("\n")
                process.stdin.flush()
        try:
            rc = process.wait(timeout=max(1, deadline - time.time()))
        except subprocess.TimeoutExpired:
            process.kill()
            rc = process.wait()
            lines.append("FAIL the driver did not finish within %d s" % case_timeout)
        with open(transcript_path, "w", encoding="utf-8") as handle:
            handle.write("\n".join(lines) + "\n")
        return rc, lines

    def screenshot(self, name):
        shots = self.options.shots or os.path.join(self.work, "shots")
        os.makedirs(shots, exist_ok=True)
        if shutil.which("import"):
            subprocess.run(["import", "-window", "root", os.path.join(shots, name + ".png")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)

    def run_case(self, case):
        case_dir = os.path.join(self.work, "cases", case["name"])
        shutil.rmtree(case_dir, ignore_errors=True)
        out_dir = os.path.join(case_dir, "out")
        os.makedirs(out_dir)
        problems = []
        prefix_env = None
        zip_path = self.zip_path
        places = {"out": win_path(out_dir), "case": win_path(case_dir), "bin": win_path(self.e2e_bin),
                  "case_unix": case_dir}
        # {out}, {case}, {bin}: Windows paths as they are (builder options,
        # command tail, registry); {out_step}, {case_step} and their _bare
        # forms: the same escaped for the step language, quoted or not.
        def expand(text, for_steps=False):
            for name, path in places.items():
                if for_steps:
                    text = text.replace("{%s_step}" % name, quote_step(path))
                    text = text.replace("{%s_step_bare}" % name, quote_step(path)[1:-1])
                else:
                    text = text.replace("{%s}" % name, path)
            return text
        try:
            if "program" in case:
                program, _, tail = case["program"].partition(" ")
                command = '"%s" %s' % (win_path(os.path.join(self.e2e_bin, program)), tail)
            else:
                if case.get("archive"):
                    zip_path = os.path.join(case_dir, "archive.zip")
                    write_zip(zip_path, case["archive"])
                elif case.get("zip"):
                    zip_path = os.path.join(case_dir, "archive.zip")
                    with open(zip_path, "wb") as handle:
                        handle.write(case["zip"]())
                image = self.build_image(case, case_dir, zip_path, expand)
                # start_as: the image started under another path (a spanned
                # set's disk 1 in drive A:, which a "before" step mounts).
                command = '"%s" %s' % (case.get("start_as") or win_path(image), expand(case["args"]))
            prefix, prefix_env = self.prepare_prefix(case, case_dir, expand)
            script = os.path.join(case_dir, "script.txt")
            case_timeout = self.options.case_timeout
            with open(script, "w", encoding="utf-8") as handle:
                for step in case.get("before", []):
                    handle.write(expand(step, for_steps=True) + "\n")
                handle.write("start %s\n" % command.rstrip())
                for step in case["steps"]:
                    if step.startswith("timeout "):
                        case_timeout = max(case_timeout, int(step.split()[1]) // 1000 + 60)
                    handle.write(expand(step, for_steps=True) + "\n")
            if case.get("prepare"):
                case["prepare"](case_dir, out_dir)
            extra_env = case["env"](case_dir) if case.get("env") else {}
            before = self.watched_areas(prefix, case_dir)
            rc, lines = self.run_driver(prefix, script, os.path.join(case_dir, "driver.txt"), extra_env,
                                        case_timeout)
            if case.get("expect_failure"):
                if rc != 1 or not any(l.startswith("FAIL") for l in lines):
                    problems.append("the driver did not report the planted mismatch (exit code %d)" % rc)
                return problems, lines
            if rc != 0:
                problems.append("driver exit code %d" % rc)
            if "program" not in case:
                problems += [c for c in changes(before, self.watched_areas(prefix, case_dir))
                             if c.split(" ", 1)[1] not in case.get("may_write", ())]
                if case.get("verify"):
                    problems += case["verify"](case_dir, out_dir)
                elif case.get("extract") == "archive":
                    problems += compare_extraction(out_dir, zip_path, case_dir)
                elif case.get("extract") == "folder":
                    problems += compare_folder(out_dir, os.path.join(case_dir, "source"))
                elif os.listdir(out_dir):
                    problems.append("extracted although nothing should be: " + ", ".join(sorted(os.listdir(out_dir))))
            return problems, lines
        except (RuntimeError, subprocess.CalledProcessError, OSError) as error:
            return problems + [str(error)], []
        finally:
            if prefix_env:
                subprocess.run([self.server, "-k"], env=prefix_env, stderr=subprocess.DEVNULL)
                shutil.rmtree(os.path.join(case_dir, "prefix"), ignore_errors=True)

    def run(self, cases):
        passed = failed = 0
        for case in cases:
            started = time.time()
            problems, lines = self.run_case(case)
            # The driver's first line answers its start step; with no line at
            # all the driver itself never ran (Wine failed to start it), which
            # says nothing of the program under test: that case runs once more.
            if problems and not lines and problems[0].startswith("driver exit code"):
                log("     %s: the driver printed nothing (%s); running it again" % (case["name"], problems[0]))
                problems, lines = self.run_case(case)
            seconds = time.time() - started
            if problems:
                failed += 1
                log("FAIL %-40s %5.1f s" % (case["name"], seconds))
                for problem in problems:
                    log("     " + problem)
                if not case.get("expect_failure"):
                    for line in lines:
                        log("     | " + line)
            else:
                passed += 1
                log("PASS %-40s %5.1f s" % (case["name"], seconds))
        log("%d passed, %d failed" % (passed, failed))
        return failed == 0


def missing_inputs(options, cases):
    e2e_bin = os.path.join(options.build_root, "win64", "tests", "e2e")
    needed = [os.path.join(e2e_bin, "driver.exe"), os.path.join(e2e_bin, "resreader.exe")]
    if any("program" in c for c in cases):
        needed.append(os.path.join(e2e_bin, "testee.exe"))
    if any("build" in c for c in cases):
        needed += [os.path.join(options.build_root, "native", "sfxbuild"),
                   os.path.join(options.build_root, options.arch, "sfxstub.exe")]
    return [path for path in needed if not os.path.exists(path)]


def parse_options():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-root", default=os.path.join(ROOT, "build"))
    parser.add_argument("--only", action="append", default=[], help="run the cases whose name contains TEXT")
    parser.add_argument("--arch", choices=["win64", "win32"], default="win64",
                        help="which stub to test (win32: the product stub, run through WoW64)")
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--shots", help="folder for screenshots")
    parser.add_argument("--work", help="work folder (default: a new folder under BUILD_ROOT/e2e)")
    parser.add_argument("--step-timeout", type=int, default=15000, help="milliseconds per driver step")
    parser.add_argument("--case-timeout", type=int, default=120, help="seconds per case")
    return parser.parse_args()


def subsystem_cases():
    """Cases kept beside a subsystem's own tests, in tests/*/e2e_*cases.py (a list CASES)."""
    found = []
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "*", "e2e_*cases.py"))):
        source = importlib.util.spec_from_file_location(os.path.splitext(os.path.basename(path))[0], path)
        module = importlib.util.module_from_spec(source)
        source.loader.exec_module(module)
        found += module.CASES
    return found


def select(options):
    cases = DRIVER_CASES + STUB_CASES + subsystem_cases()
    names = [c["name"] for c in cases]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        raise SystemExit("e2e: case names used twice: " + ", ".join(duplicates))
    if options.only:
        cases = [c for c in cases if any(text in c["name"] for text in options.only)]
    return cases


def main():
    options = parse_options()
    cases = select(options)
    if options.list:
        for case in cases:
            print(case["name"])
        return 0
    missing = missing_inputs(options, cases)
    if missing:
        log("e2e: missing build outputs (run scripts/build.sh): " + ", ".join(missing))
        return 2
    if os.environ.get("SFX_E2E_INSIDE") != "1":
        os.makedirs(os.path.join(options.build_root, "e2e"), exist_ok=True)
        work = options.work or tempfile.mkdtemp(prefix="run-", dir=os.path.join(options.build_root, "e2e"))
        # The i686 stub runs in the same 64-bit prefix, through WoW64.
        script = ('source "$1/scripts/wine_env.sh" && wine_env_start "$2" win64 || exit 3; '
                  'SFX_E2E_INSIDE=1 "$3" "${@:4}"')
        rc = subprocess.call(["bash", "-c", script, "bash", ROOT, work, sys.executable,
                              os.path.abspath(__file__)] + sys.argv[1:])
        shutil.rmtree(os.path.join(work, "prefix"), ignore_errors=True)
        if rc == 0 and not options.work:
            shutil.rmtree(work, ignore_errors=True)
        elif rc != 0:
            log("e2e: the cases' folders, scripts and driver transcripts are kept in " + work)
        return rc
    return 0 if Runner(options).run(cases) else 1


if __name__ == "__main__":
    sys.exit(main())
