#!/usr/bin/env python3
"""The builder against the archivers: size and time of what each makes of the
same trees, in one run, taking turns; every image the builder makes is then
unzipped by the stub run natively and compared with its source.

    bench/builder_bench.py [--build-root build] [--turns 3] [--scale 1.0]
                           [--dlls FOLDER] [--dll-mib 80] [--only TEXT]

Trees: a mixed corpus like the extraction benchmark's (text, program files,
already compressed data, 3,000 small text files; --scale shrinks it), the
project's own source tree, and real Windows programs: the PE DLLs Wine ships
(--dlls, by default Debian's x86_64 ones, taken in name order up to --dll-mib
MiB; left out where the folder is missing). Contenders: sfxbuild at its
default level and at libdeflate's levels 1, 6 and 9, sfxbuild --method lzma,
`zip -9 -r -X -q`, `7z a -tzip -mx9` and `7z a -tzip -mm=LZMA -mx9` (ZIP's
LZMA entries at 7-Zip's best). --only keeps the trees and contenders whose
name holds TEXT (several: comma-separated). Times are wall-clock medians (the
machine is shared); ratios are theirs over the builder's default. After each
tree a line compares the LZMA images with their peers. Not a test: it prints,
it does not judge."""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def text_lines():
    lines = []
    for path in (os.path.join(ROOT, "src/engine/decoders/inflate.cpp"), os.path.join(ROOT, "src/engine/unzip_state.h"),
                 os.path.join(ROOT, "DEVELOPERS.md"), "/usr/share/common-licenses/GPL-3",
                 "/usr/share/common-licenses/Apache-2.0"):
        if os.path.exists(path):
            with open(path, "rb") as handle:
                lines += handle.read().splitlines(keepends=True)
    return lines or [b"no text here\n"]


def make_text(rng, lines, size):
    parts, length = [], 0
    while length < size:
        line = lines[rng.randrange(len(lines))]
        parts.append(line)
        length += len(line)
    return b"".join(parts)[:size]


def program_files():
    found = []
    for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/bin"):
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path) and 400 << 10 < os.path.getsize(path) < 6 << 20:
                found.append((os.path.getsize(path), path))
    return [p for _, p in sorted(found)]


def make_mixed_tree(root, scale):
    """About 55 MiB at scale 1: text, program files, compressed data, small files."""
    rng, lines = random.Random(11), text_lines()
    for sub in ("text", "programs", "packed", "small"):
        os.makedirs(os.path.join(root, sub))
    def put(name, data):
        with open(os.path.join(root, name), "wb") as handle:
            handle.write(data)
    for i in range(8):
        put("text/part%d.txt" % i, make_text(rng, lines, int(2600 * 1024 * scale)))
    programs = 0
    for path in program_files():
        if programs >= 20 * scale * (1 << 20):
            break
        shutil.copyfile(path, os.path.join(root, "programs", os.path.basename(path)))
        programs += os.path.getsize(path)
    for i in range(max(1, int(3 * scale))):
        put("packed/data%d.z" % i, zlib.compress(make_text(rng, lines, 6 << 20), 9))
    for i in range(int(3000 * scale)):
        put("small/note%04d.txt" % i, make_text(rng, lines, 300 + rng.randrange(5700)))


def source_tree(root):
    """The project's own sources, as a release would ship them."""
    for sub in ("src", "tests", "tools", "bench", "cmake", "scripts", "docs"):
        if os.path.isdir(os.path.join(ROOT, sub)):
            shutil.copytree(os.path.join(ROOT, sub), os.path.join(root, sub))


WINE_DLLS = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"


def dll_tree(folder, mib):
    """Whole DLLs in name order, up to `mib` MiB."""
    def make(root):
        total = 0
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if not name.endswith(".dll") or not os.path.isfile(path):
                continue
            if total + os.path.getsize(path) > mib << 20:
                break
            shutil.copyfile(path, os.path.join(root, name))
            total += os.path.getsize(path)
    return make


def archive_bytes(builder, image):
    """The image's archive: from its start (--describe names it) to the end
    of the end record and its comment."""
    described = subprocess.run([builder, "--describe", image], stdout=subprocess.PIPE, text=True).stdout
    start = int(re.search(r"^archive: +from 0x([0-9A-F]+)", described, re.M).group(1), 16)
    with open(image, "rb") as handle:
        data = handle.read()
    end = data.rfind(b"PK\x05\x06")
    return end + 22 + int.from_bytes(data[end + 20:end + 22], "little") - start


def tree_bytes(root):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(root) for f in files)


def same_tree(a, b):
    for folder, dirs, files in os.walk(a):
        other = os.path.join(b, os.path.relpath(folder, a))
        if sorted(os.listdir(other)) != sorted(dirs + files):
            return False
        for f in files:
            with open(os.path.join(folder, f), "rb") as x, open(os.path.join(other, f), "rb") as y:
                if x.read() != y.read():
                    return False
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-root", default=os.path.join(ROOT, "build"))
    parser.add_argument("--turns", type=int, default=3)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("--dlls", default=WINE_DLLS)
    parser.add_argument("--dll-mib", type=int, default=80)
    parser.add_argument("--only", default="")
    options = parser.parse_args()
    wanted = lambda name: not options.only or any(part in name for part in options.only.split(","))
    builder = os.path.join(options.build_root, "native", "sfxbuild")
    runner = os.path.join(options.build_root, "native", "sfxstub-native")
    stub = os.environ.get("SFX_STUB") or os.path.join(options.build_root, "win32", "sfxstub.exe")
    for need in (builder, runner, stub):
        if not os.path.exists(need):
            sys.exit("builder_bench: %s is missing (scripts/build.sh native win32)" % need)
    work = tempfile.mkdtemp(prefix="sfxbuild-bench-")
    try:
        trees = []
        makers = [("mixed corpus", lambda r: make_mixed_tree(r, options.scale)), ("source tree", source_tree)]
        if os.path.isdir(options.dlls):
            makers.append(("Windows DLLs", dll_tree(options.dlls, options.dll_mib)))
        for name, make in makers:
            if not wanted(name):
                continue
            root = os.path.join(work, name.replace(" ", "-"))
            os.makedirs(root)
            make(root)
            trees.append((name, root))
        contenders = [("sfxbuild (default, 12)", lambda src, out: [builder, "--stub", stub, src, out + ".exe"], ".exe")]
        for level in (9, 6, 1):
            contenders.append(("sfxbuild --level %d" % level,
                               lambda src, out, l=level: [builder, "--stub", stub, "--level", str(l), src, out + ".exe"],
                               ".exe"))
        contenders.append(("sfxbuild --method lzma",
                           lambda src, out: [builder, "--stub", stub, "--method", "lzma", src, out + ".exe"], ".exe"))
        if shutil.which("zip"):
            contenders.append(("zip -9 -r", lambda src, out: ["sh", "-c", 'cd "$0" && zip -9 -r -X -q "$1" .',
                                                             src, out + ".zip"], ".zip"))
        if shutil.which("7z"):
            contenders.append(("7z a -tzip -mx9", lambda src, out: ["7z", "a", "-tzip", "-mx9", "-bd", out + ".zip",
                                                                  src + "/."], ".zip"))
            contenders.append(("7z a -tzip -mm=LZMA -mx9",
                               lambda src, out: ["7z", "a", "-tzip", "-mm=LZMA", "-mx9", "-bd", out + ".zip", src + "/."],
                               ".zip"))
        contenders = [c for c in contenders if c[0] == contenders[0][0] or wanted(c[0])]
        for name, root in trees:
            sizes, times = {}, {c[0]: [] for c in contenders}
            for turn in range(options.turns):
                for k in range(len(contenders)):
                    label, command, ext = contenders[(turn + k) % len(contenders)]
                    out = os.path.join(work, "out-%d" % ((turn + k) % len(contenders)))
                    if os.path.exists(out + ext):
                        os.remove(out + ext)
                    start = time.monotonic()
                    subprocess.run(command(root, out), check=True, stdout=subprocess.DEVNULL)
                    times[label].append(time.monotonic() - start)
                    # The images' archives against the archivers' whole output.
                    sizes[label] = archive_bytes(builder, out + ext) if ext == ".exe" else os.path.getsize(out + ext)
            ours = sizes[contenders[0][0]], statistics.median(times[contenders[0][0]])
            print("\n%s: %d files, %.1f MiB (archive bytes: of an image, its archive without the stub)"
                  % (name, sum(len(f) for _, _, f in os.walk(root)), tree_bytes(root) / 2**20))
            print("%-24s %12s %8s %9s %8s" % ("", "bytes", "size/ours", "seconds", "time/ours"))
            for label, _, _ in contenders:
                seconds = statistics.median(times[label])
                print("%-24s %12d %8.3f %9.2f %8.2f" % (label, sizes[label], sizes[label] / ours[0], seconds,
                                                       seconds / ours[1]))
            # Every image the builder made unzips, natively, to its source.
            for index, (label, _, ext) in enumerate(contenders):
                if ext != ".exe":
                    continue
                drive = os.path.join(work, "drive")
                shutil.rmtree(drive, ignore_errors=True)
                os.makedirs(drive)
                image = os.path.join(work, "out-%d.exe" % index)
                result = subprocess.run([runner, "--drive", "C=" + drive, image, "--", "-AUTO", "C:\\out"],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                verdict = "identical" if result.returncode == 0 and same_tree(root, os.path.join(drive, "out")) \
                    else "DIFFERENT (exit %d) %s" % (result.returncode, result.stdout.strip())
                print("  %s unzipped by the stub: %s" % (label, verdict))
            # The LZMA size goal: the builder's LZMA archive no larger than 7-Zip's.
            peers = [("ours lzma", "sfxbuild --method lzma"), ("ours deflate", contenders[0][0]),
                     ("zip -9", "zip -9 -r"), ("7z LZMA mx9", "7z a -tzip -mm=LZMA -mx9")]
            if all(label in sizes for _, label in peers):
                ours, theirs = sizes["sfxbuild --method lzma"], sizes["7z a -tzip -mm=LZMA -mx9"]
                print("  LZMA: " + ", ".join("%s %d" % (short, sizes[label]) for short, label in peers) +
                      "; ours lzma / 7z LZMA %.4f (%s)" % (ours / theirs, "no larger" if ours <= theirs else "LARGER"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
