"""End-to-end cases of spanned sets, run by tests/e2e/run_e2e.py under Wine.

sfxbuild --span cuts the archive over disk folders disk1, disk2, disk3, each
with its volume label; drive A: stands in for the floppy drive, and the steps
swap its "disk" with mountdrive.exe when the stub asks. The set is sized so
that it needs exactly three disks for any stub between 30 and 60 KiB.
Each disk also gets an unlabelled twin (the same files, a label of no set).
"""

import io
import os
import random
import shutil
import zipfile

CAPTION = "Morvek Self-Extractor"
# Disk 1 holds the image and the start of the archive; disks 2 and 3 hold a
# whole span each. 450,000 bytes of archive then need exactly three disks.
SPAN = 392 * 512
DOS_TIME = (2021, 6, 15, 10, 30, 42)


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def set_archive():
    """Three stored files of incompressible bytes, 450,000 bytes in all."""
    generator = random.Random(2026)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for n, size in enumerate((200000, 150000, 100000)):
            info = zipfile.ZipInfo("part%d.bin" % n, date_time=DOS_TIME)
            info.compress_type = zipfile.ZIP_STORED
            archive.writestr(info, generator.randbytes(size))
    return buffer.getvalue()


def add_unlabelled_twins(case_dir, out_dir):
    for n in (1, 2, 3):
        disk = os.path.join(case_dir, "disk%d" % n)
        twin = disk + "-unlabelled"
        shutil.copytree(disk, twin)
        with open(os.path.join(twin, ".windows-label"), "w") as handle:
            handle.write("NO SET\n")


def mount(folder):
    """Puts the disk folder (disk2, disk2-unlabelled, ...) into drive A:."""
    return 'run-helper "\\"{bin_step_bare}\\\\mountdrive.exe\\" A removable {case_unix_step_bare}/%s"' % folder


UNMOUNT = 'run-helper "\\"{bin_step_bare}\\\\mountdrive.exe\\" A none"'


def insert_box(disk):
    return "expect-box caption=%s text=%s icon=none buttons=okcancel" % (
        quote(CAPTION), quote("Please insert disk %d in drive A:." % disk))


def wrong_label_box(disk):
    text = "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d." % disk
    return "expect-box caption=%s text=%s icon=question buttons=abortretryignore" % (quote(CAPTION), quote(text))


def swap_to(disk):
    return [insert_box(disk), mount("disk%d" % disk), "press OK"]


def span_case(name, steps, build=(), first_disk="disk1", extract="archive", args='-AUTO "{out}"'):
    case = dict(name=name, build=["--span", str(SPAN)] + list(build), zip=set_archive,
                start_as="A:\\sample.exe", before=[mount(first_disk)], prepare=add_unlabelled_twins,
                args=args, steps=steps + [UNMOUNT])
    if extract == "archive":
        case["extract"] = "archive"
    elif extract == "partial":
        # The run stops part way: what came before stays, nothing is compared.
        case["verify"] = lambda case_dir, out_dir: []
    return case


UNZIPPED = "expect-box caption=%s text=%s icon=none buttons=ok" % (
    quote(CAPTION), quote("3 file(s) unzipped successfully"))

CASES = [
    span_case("span-zip-set", swap_to(2) + swap_to(3) + ["expect-exit 0"]),
    span_case("span-exe-set", swap_to(2) + swap_to(3) + ["expect-exit 0"], build=["--volumes-exe"]),
    # The dialog's own Unzip twice: the second asks for disk 1 again.
    span_case("span-dialog-unzips-twice",
              ['expect-dialog caption="%s - sample.exe"' % CAPTION, "set-text id=106 {out_step}", "click id=1"]
              + swap_to(2) + swap_to(3) + [UNZIPPED, "press OK", "click id=1"] + swap_to(1) + swap_to(2)
              + swap_to(3) + [UNZIPPED, "press OK", "click id=2", "expect-exit 0"],
              build=["--overwrite"], args=""),
    # A wrong label: message 4; Retry reads the label again.
    span_case("span-wrong-label-retry",
              [insert_box(2), mount("disk2-unlabelled"), "press OK", wrong_label_box(2), "press RETRY",
               wrong_label_box(2), mount("disk2"), "press RETRY"] + swap_to(3) + ["expect-exit 0"]),
    # Ignore takes the disk in the drive for the one asked for; its label is
    # still no set's when disk 3 is asked for.
    span_case("span-wrong-label-ignore",
              [insert_box(2), mount("disk2-unlabelled"), "press OK", wrong_label_box(2), "press IGNORE",
               wrong_label_box(3), mount("disk3"), "press RETRY", "expect-exit 0"]),
    # Another disk of the set: message 1 again, naming the disk wanted.
    span_case("span-out-of-order",
              [insert_box(2), mount("disk3"), "press OK"] + swap_to(2) + swap_to(3) + ["expect-exit 0"]),
    # Giving up ends the run with nothing more shown.
    # Giving up at a disk prompt is the user's cancel (exit code 2).
    span_case("span-abort-at-launch", [wrong_label_box(1), "press ABORT", "expect-exit 2"],
              first_disk="disk1-unlabelled", extract=None),
    span_case("span-abort-mid-run",
              [insert_box(2), mount("disk2-unlabelled"), "press OK", wrong_label_box(2), "press ABORT",
               "expect-exit 2"], extract="partial"),
    span_case("span-cancel-mid-run", [insert_box(2), "press CANCEL", "expect-exit 2"], extract="partial"),
]
