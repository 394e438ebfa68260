"""End-to-end cases of the main dialog, run by tests/e2e/run_e2e.py under Wine.

What the dialog shows when it opens, the Unzip command with its outcomes, the
abort question during a long extraction, the meter, and the Run, Help and
About buttons. The texts are read from the message catalogue, so a case
compares what the user sees with the catalogue's own words.
"""

import os
import random
import re
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CAPTION = "Morvek Self-Extractor"


def catalogue():
    texts = {}
    with open(os.path.join(ROOT, "src", "resources", "catalogue.txt"), encoding="latin-1") as handle:
        for line in handle:
            match = re.match(r'^(\d+) "(.*)"\s*$', line)
            if match:
                raw = match.group(2)
                texts[int(match.group(1))] = re.sub(r'\\(.)', lambda m: "\n" if m.group(1) == "n" else m.group(1), raw)
    return texts


MESSAGES = catalogue()


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def box(text, icon="none", buttons="ok"):
    return "expect-box caption=%s text=%s icon=%s buttons=%s" % (quote(CAPTION), quote(text), icon, buttons)


def dialog(name="sample.exe"):
    return "expect-dialog caption=%s" % quote("%s - %s" % (CAPTION, name))


def control(id, text):
    # A placeholder of the runner is already escaped for the step language.
    value = quote(text) if "{" not in text else '"' + text + '"'
    return "expect-control id=%d text=%s" % (id, value)


def intro(name):
    return MESSAGES[22].replace("%s", name)


def random_bytes(size, seed):
    return random.Random(seed).randbytes(size)


# Stored random data: every byte is written, in 64 KiB steps, with the pump
# running after each. The end record of BIG lies beyond 512 KiB, that of
# MEDIUM before it.
BIG = [("big.bin", random_bytes(3 << 20, 1), zipfile.ZIP_STORED)]
MEDIUM = [("medium.bin", random_bytes(400000, 2), zipfile.ZIP_STORED)]

NAME_24 = "abcdefghijklmnopqrst.exe"
NAME_25 = "abcdefghijklmnopqrstu.exe"
INTRO_ID, OVERWRITE_ID, HELP_ID, FOLDER_ID, STATUS_ID = 101, 102, 104, 106, 109
ABOUT_ID, RUN_ID, METER_ID = 112, 113, 201
# Closed before anything was unzipped: the user's cancel (exit code 2); after
# a complete unzip: 0.
CLOSE = ["click id=2", "expect-exit 2"]
CLOSE_UNZIPPED = ["click id=2", "expect-exit 0"]


def opened(name="sample.exe", caption=None, intro_name=None, folder=None, overwrite=0):
    steps = ["expect-dialog caption=%s" % quote(caption or "%s - %s" % (CAPTION, name)),
             control(INTRO_ID, intro(intro_name or name)),
             "expect-check id=%d state=%d" % (OVERWRITE_ID, overwrite),
             "expect-visible id=%d state=0" % METER_ID, control(STATUS_ID, "")]
    if folder is not None:
        steps.append(control(FOLDER_ID, folder))
    return steps


def something_extracted(case_dir, out_dir):
    """What an aborted run leaves is not compared; that it wrote at all is."""
    return [] if os.listdir(out_dir) else ["nothing was extracted"]


CASES = [
    # What the dialog shows when it opens.
    dict(name="dialog-opens-with-name", build=[], args="", steps=opened(folder="C:\\users\\root\\Temp") + CLOSE),
    dict(name="dialog-intro-24-characters", image=NAME_24, build=[], args="",
         steps=opened(name=NAME_24) + CLOSE),
    dict(name="dialog-intro-25-characters", image=NAME_25, build=[], args="",
         steps=opened(name=NAME_25, intro_name=MESSAGES[51]) + CLOSE),
    dict(name="dialog-setup-caption", build=["--setup-caption"], args="",
         steps=opened(caption=MESSAGES[8]) + CLOSE),
    dict(name="dialog-custom-setup-caption", build=["--setup-caption", "--custom-title", "Grand Setup"], args="",
         steps=opened(caption="Grand Setup") + CLOSE),
    dict(name="dialog-overwrite-box-from-flag", build=["--overwrite"], args="",
         steps=opened(overwrite=1) + CLOSE),
    dict(name="dialog-folder-from-header", build=["--folder", "C:\\Target\\"], args="",
         steps=opened(folder="C:\\Target\\") + CLOSE),
    dict(name="dialog-folder-dot-is-image-folder", build=["--folder", "."], args="",
         steps=opened(folder="{case_step_bare}") + CLOSE),
    dict(name="dialog-folder-from-tmp", build=[], args="",
         registry=[("HKCU\\Environment", "TMP", "{case}\\tmp folder\\")],
         steps=opened(folder="{case_step_bare}\\\\tmp folder") + CLOSE),

    # Unzip.
    dict(name="dialog-empty-folder-refused", build=[], args="",
         steps=[dialog(), 'set-text id=%d ""' % FOLDER_ID, "click id=1",
                box(MESSAGES[17], icon="error"), "press OK"] + CLOSE),
    dict(name="dialog-auto-closes-by-itself", build=["--auto", "--folder", "{out}"], args="", extract="archive",
         steps=["expect-exit 0"]),

    # The abort question: a click on Close right after Unzip lands at the first write.
    dict(name="dialog-abort-no-goes-on", archive=BIG, build=["--folder", "{out}"], args="", extract="archive",
         steps=[dialog(), "click id=1", "lbuttondown id=2",
                box(MESSAGES[11], icon="question", buttons="yesno"),
                # Beyond 512 KiB the meter is up from the start.
                "expect-visible id=%d state=1" % METER_ID, "expect-visible id=%d state=0" % STATUS_ID,
                "press NO", box(MESSAGES[21].replace("%d", "1")), "press OK"] + CLOSE_UNZIPPED),
    dict(name="dialog-abort-yes-ends", archive=BIG, build=["--folder", "{out}"], args="", verify=something_extracted,
         steps=[dialog(), "click id=1", "lbuttondown id=2",
                box(MESSAGES[11], icon="question", buttons="yesno"), "press YES", "expect-exit 2"]),
    dict(name="dialog-meter-waits-for-timer", archive=MEDIUM, build=["--folder", "{out}"], args="",
         extract="archive",
         steps=[dialog(), "click id=1", "lbuttondown id=2",
                box(MESSAGES[11], icon="question", buttons="yesno"),
                # Before 512 KiB the meter waits; ticks while the question is open change nothing.
                "expect-visible id=%d state=0" % METER_ID, "expect-visible id=%d state=1" % STATUS_ID,
                control(STATUS_ID, MESSAGES[34].replace("%s", "medium.bin")), "sleep 1200",
                "expect-visible id=%d state=0" % METER_ID,
                "press NO", box(MESSAGES[21].replace("%d", "1")), "press OK"] + CLOSE_UNZIPPED),

    # Run without an archiver, Help, About.
    dict(name="dialog-run-without-archiver", build=[], args="",
         steps=[dialog(), "click id=%d" % RUN_ID, box(MESSAGES[27]), "press OK"] + CLOSE),
    dict(name="dialog-help-and-about", build=[], args="",
         steps=[dialog(), "click id=%d" % HELP_ID, box(MESSAGES[38].replace("%s", "sample.exe")), "press OK",
                "click id=%d" % ABOUT_ID, box(MESSAGES[44]), "press OK"] + CLOSE),
]

# Pictures for the documentation, with the frame that Wine draws when no
# window manager runs: the dialog as it opens, and the meter during a long
# extraction (zeros, deflated: a small archive that takes a while to write).
LONG_SIZE = 60 << 20
LONG = [("long.bin", bytes(LONG_SIZE), zipfile.ZIP_DEFLATED)]


def long_extracted(case_dir, out_dir):
    path = os.path.join(out_dir, "long.bin")
    size = os.path.getsize(path) if os.path.exists(path) else -1
    return [] if size == LONG_SIZE else ["long.bin has %d bytes, expected %d" % (size, LONG_SIZE)]


CASES.append(
    dict(name="dialog-screenshots", archive=LONG, build=["--folder", "C:\\Program Files\\Sample"], args="",
         registry=[("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N")], verify=long_extracted,
         steps=[dialog(), "sleep 500", "screenshot dialog", "set-text id=%d {out_step}" % FOLDER_ID,
                "click id=1", "sleep 5000", "screenshot meter", "timeout 240000",
                box(MESSAGES[21].replace("%d", "1")), "press OK"] + CLOSE_UNZIPPED))
