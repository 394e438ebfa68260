"""The main dialog at 144 DPI (Wine's LogPixels), run by tests/e2e/run_e2e.py.

The product declares itself DPI-aware in its manifest, so on a scaled
display the system hands it the real DPI instead of stretching a 96-DPI
bitmap: the dialog, its font and the meter's text must then come out larger
and whole. Wine gives every program the real DPI, aware or not, so this
checks the stub's own scaling; the manifest itself is read back by
tests/tools/e2e_image_cases.py. The driver reads the dialog back (every
control there, the texts right, the dialog and the meter half as large again
in pixels); the screenshots go into the README beside the 96-DPI ones
(run_e2e.py --only dialog-144-dpi --shots DIR).
"""

import importlib.util
import os
import random
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("e2e_dialog_cases", os.path.join(HERE, "e2e_dialog_cases.py"))
d = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(d)

DPI_144 = [
    ("HKCU\\Control Panel\\Desktop", "LogPixels", "144", "REG_DWORD"),
    ("HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts", "LogPixels", "144",
     "REG_DWORD"),
    # Wine draws the frame itself, as in the 96-DPI pictures.
    ("HKCU\\Software\\Wine\\X11 Driver", "Managed", "N"),
]

# Zeros deflate to almost nothing, and a small archive keeps the meter hidden
# until its timer; a stored megabyte behind them makes the meter show at once.
ARCHIVE = d.LONG + [("noise.bin", random.Random(144).randbytes(1 << 20), zipfile.ZIP_STORED)]

CASES = [
    dict(name="dialog-144-dpi", archive=ARCHIVE, build=["--folder", "C:\\Program Files\\Sample"], args="",
         registry=DPI_144, verify=d.long_extracted,
         steps=d.opened(folder="C:\\Program Files\\Sample") + [
             'expect-control id=1 text="&Unzip"',
             # At 96 DPI the dialog is 351x210 pixels and the meter 327x20;
             # here both must be about half as large again (1.4 times at least).
             "expect-size id=0 min-width=490 min-height=294", "sleep 500", "screenshot dialog-144dpi",
             "set-text id=%d {out_step}" % d.FOLDER_ID, "click id=1",
             # The abort question holds the run while the meter is looked at:
             # on a quiet machine the whole archive is out within a second or two.
             "lbuttondown id=2", d.box(d.MESSAGES[11], icon="question", buttons="yesno"),
             "expect-visible id=%d state=1" % d.METER_ID,
             "expect-size id=%d min-width=458 min-height=28" % d.METER_ID, "screenshot meter-144dpi",
             "press NO", "timeout 240000", d.box(d.MESSAGES[21].replace("%d", "2")), "press OK"] + d.CLOSE_UNZIPPED),
]
