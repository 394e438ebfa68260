#!/usr/bin/env python3
"""Where the time of an extraction under Wine goes.

Extracts one archive with the x86_64 twin of the stub under Wine (automatic
mode) and splits its time:
- startup and shutdown: the twin run on an archive with a single empty file,
  which starts Wine's process, shows the dialog and ends just the same;
- file calls (in four kinds), message pump, meter and status updates: measured inside the
  process by the timed twin (build/win64/sfxstub-timed.exe), the same stub
  built with bench/timed_win32 first on its include path, so that each of
  those Win32 calls adds the time it took to a counter; the counts of the
  empty run are taken off, as its time is already the startup;
- the rest: what is left of the timed twin's time, which is the stub's own
  work (decoding, CRC-32, copying) and whatever Wine does around it.
The plain twin, the timed twin and both empty runs take turns in every round;
medians are printed. The timed twin's own total shows what the counting costs
(on a busy machine, mostly how much two runs of the same work differ).

Beside them, in the same rounds, the floor: (a) build/win64/floor_files.exe,
a console program that only makes the same folders and files, writes the
same bytes in 64 KiB pieces, sets each file's time and closes it (its time
beyond its own start-up, a pack of one empty file); (b) the native runner
(build/native/sfxstub-native) extracting the same image on the host. (c) is
the twin's time beyond the start-up of an image of one empty file, and
c / (a + b) says how far the image is from what the file system and the
decoding must cost. The file calls per entry (files created, searches,
folders made, attribute calls, times set) come from the timed twin.

Usage: wine_split.py BUILD_ROOT ARCHIVE.zip ROUNDS
It starts its own virtual display and Wine prefix (scripts/wine_env.sh).
"""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def win_path(path):
    return "Z:" + path.replace("/", "\\")


def write_pack(archive, pack):
    """The records the floor program makes, in the archive's order (its
    header comment gives the layout)."""
    with zipfile.ZipFile(archive) as z, open(pack, "wb") as out:
        for info in z.infolist():
            folder = info.filename.endswith("/")
            data = b"" if folder else z.read(info)
            name = info.filename.rstrip("/").encode("ascii")
            year, month, day, hours, minutes, seconds = info.date_time
            date = (year - 1980) << 9 | month << 5 | day
            dos_time = hours << 11 | minutes << 5 | seconds // 2
            out.write(struct.pack("<BHHHI", 1 if folder else 0, date, dos_time, len(name), len(data)))
            out.write(name)
            out.write(data)


def run_inside(build_root, archive, rounds):
    loader = os.environ["WINELOADER"]
    work = os.environ["WINE_ENV_WORK"]
    builder = os.path.join(build_root, "native", "sfxbuild")
    native = os.path.join(build_root, "native", "sfxstub-native")
    floor = os.path.join(build_root, "win64", "floor_files.exe")
    empty_zip = os.path.join(work, "empty.zip")
    with zipfile.ZipFile(empty_zip, "w") as z:
        z.writestr("empty.txt", "")
    with zipfile.ZipFile(archive) as z:
        entries = len(z.infolist())
    images = {}
    for stub_name, label in (("sfxstub.exe", "plain"), ("sfxstub-timed.exe", "timed")):
        stub = os.path.join(build_root, "win64", stub_name)
        for zip_path, kind in ((archive, "full"), (empty_zip, "empty")):
            image = os.path.join(work, "%s-%s.exe" % (label, kind))
            subprocess.run([builder, "--stub", stub, zip_path, image], check=True, stdout=subprocess.DEVNULL)
            images[(label, kind)] = image
    packs = {}
    for zip_path, kind in ((archive, "full"), (empty_zip, "empty")):
        packs[kind] = os.path.join(work, "floor-%s.pack" % kind)
        write_pack(zip_path, packs[kind])
        images[("floor", kind)] = floor
    images[("native", "full")] = native
    native_drive = os.path.join(work, "native-c")

    times_file = os.path.join(work, "times.txt")
    env = dict(os.environ, SFX_CALL_TIMES=win_path(times_file))
    walls = {key: [] for key in images}
    counters = {key: [] for key in images if key[0] == "timed"}
    order = list(images)
    # Round 0 warms Wine up on the empty archives only and is not counted.
    for round_number in range(rounds + 1):
        for turn in range(len(order)):
            key = order[(round_number + turn) % len(order)]
            if round_number == 0 and key[1] != "empty":
                continue
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            shutil.rmtree(native_drive, ignore_errors=True)
            os.makedirs(native_drive)
            if os.path.exists(times_file):
                os.remove(times_file)
            if key[0] == "floor":
                command = [loader, floor, win_path(packs[key[1]]), win_path(out)]
            elif key[0] == "native":
                # The same image on the host, its output on a drive of its own.
                command = [native, "--drive", "C=" + native_drive, images[("plain", "full")], "--", "-AUTO",
                           "C:\\out"]
                out = os.path.join(native_drive, "out")
            else:
                command = [loader, images[key], "-AUTO", win_path(out)]
            start = time.perf_counter()
            rc = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
            wall = time.perf_counter() - start
            if rc != 0 or not os.path.isdir(out):
                print("  the %s run FAILED on the %s archive (exit code %d)" % (key[0], key[1], rc))
                return 1
            if round_number == 0:
                continue
            walls[key].append(wall)
            if key in counters:
                groups = {}
                with open(times_file) as handle:
                    for line in handle:
                        name, micros, calls = line.split()
                        groups[name] = (int(micros) / 1e6, int(calls))
                counters[key].append(groups)

    def median_wall(key):
        return statistics.median(walls[key])

    def median_group(kind, name):
        return (statistics.median(g[name][0] for g in counters[("timed", kind)]),
                statistics.median(g[name][1] for g in counters[("timed", kind)]))

    # The split is of the timed run itself, so that its parts come from one
    # run; the plain twin's time beside it shows what the counting costs.
    plain = median_wall(("plain", "full"))
    total = median_wall(("timed", "full"))
    startup = median_wall(("plain", "empty"))
    print("  x86_64 twin under Wine, %s: %.3f s (median of %d round%s; the timed twin %.3f s), of which" %
          (os.path.basename(archive), plain, rounds, "" if rounds == 1 else "s", total))
    print("    %-46s %7.3f s" % ("startup and shutdown (a one-empty-file archive)", startup))
    def net(name):
        seconds, calls = median_group("full", name)
        empty_seconds, empty_calls = median_group("empty", name)
        return max(0.0, seconds - empty_seconds), max(0, calls - empty_calls)

    def line(label, seconds, calls, indent=4):
        per_call = " (%d calls, %.1f us each)" % (calls, seconds / calls * 1e6) if calls else ""
        print("%s%-*s %7.3f s%s" % (" " * indent, 50 - indent, label, seconds, per_call))

    # File calls in their four kinds: what is left after the large reads and
    # writes is mostly making, closing and looking for files, one round trip
    # to the Wine server each.
    kinds = (("open", "creating, opening and closing files"), ("data", "reads, writes and seeks"),
             ("search", "searches for folders and files, new folders"), ("time", "file times"))
    files = [net(name) for name, _ in kinds]
    line("file calls", sum(f[0] for f in files), sum(f[1] for f in files))
    for (name, label), (seconds, calls) in zip(kinds, files):
        line(label, seconds, calls, indent=6)
    parts = startup + sum(f[0] for f in files)
    for name, label in (("pump", "message pump"), ("display", "meter and status updates")):
        seconds, calls = net(name)
        parts += seconds
        line(label, seconds, calls)
    print("    %-46s %7.3f s" % ("the rest: decoding, CRC-32, copying, Wine around", total - parts))

    # The floor, and how far the image is above it.
    floor_time = max(0.0, median_wall(("floor", "full")) - median_wall(("floor", "empty")))
    native_time = median_wall(("native", "full"))
    beyond = plain - startup
    print("  beside the floor, %d entries (medians of the same rounds):" % entries)
    print("    %-46s %7.3f s" % ("(a) floor program beyond its own start-up", floor_time))
    print("    %-46s %7.3f s" % ("(b) native runner", native_time))
    print("    %-46s %7.3f s" % ("(c) x86_64 twin beyond the empty image's", beyond))
    print("    %-46s %7.2f (goal: at most 1.5)" % ("c / (a + b)", beyond / max(1e-9, floor_time + native_time)))
    counts = []
    for name, label in (("count-create", "files created"), ("count-search", "searches"),
                        ("count-folder", "folders made"), ("count-attributes", "attribute calls"),
                        ("count-time", "times set")):
        if name in counters[("timed", "full")][0]:
            counts.append("%s %.2f" % (label, net(name)[1] / entries))
    print("    file calls per entry: %s" % ", ".join(counts))
    return 0


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-2])
        return 2
    build_root, archive, rounds = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), int(sys.argv[3])
    if os.environ.get("SFX_WINE_SPLIT_INSIDE") == "1":
        return run_inside(build_root, archive, rounds)
    for needed in (os.path.join(build_root, "win64", "sfxstub.exe"), os.path.join(build_root, "win64",
                   "sfxstub-timed.exe"), os.path.join(build_root, "win64", "floor_files.exe"),
                   os.path.join(build_root, "native", "sfxbuild"), os.path.join(build_root, "native",
                   "sfxstub-native")):
        if not os.path.exists(needed):
            print("  Wine split skipped: %s is missing (scripts/build.sh win64 native)" % needed)
            return 0
    if not os.path.exists("/usr/lib/wine/wine64"):
        print("  Wine split skipped: no wine64")
        return 0
    os.makedirs(os.path.join(build_root, "e2e"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="bench-", dir=os.path.join(build_root, "e2e"))
    script = ('source "$1/scripts/wine_env.sh" && wine_env_start "$2" win64 2>/dev/null || exit 3; '
              'SFX_WINE_SPLIT_INSIDE=1 "$3" "${@:4}"')
    sys.stdout.flush()
    rc = subprocess.call(["bash", "-c", script, "bash", ROOT, work, sys.executable, os.path.abspath(__file__),
                          build_root, archive, str(rounds)])
    shutil.rmtree(work, ignore_errors=True)
    if rc == 3:
        print("  Wine split skipped: no Wine environment could be started")
    return rc


if __name__ == "__main__":
    sys.exit(main())
