"""End-to-end cases of installer mode, run by tests/e2e/run_e2e.py.

The image unzips, starts a program of its archive through the shell and ends
with that program's exit code. The program is echoargs.exe of the test
programs, packed as setup.exe: it writes its command line and working folder
outside the image's folders and exits with 7. With --temp the image unzips
into a new folder under the user's temporary folder (inside the Wine prefix,
which the runner watches), and that folder must be gone afterwards.
"""

import os
import shutil

CAPTION = "Morvek Self-Extractor"
ARGS_FILE = "args.txt"
TEMP_FOLDER = "C:\\users\\root\\Temp"
# The author's arguments: blanks inside quotes, a character beyond ASCII.
AUTHOR_ARGS = '/S "two words" Übersetzer'
# Given to the image after "--": quoted blanks and characters beyond any one
# ANSI page.
PASSED_ARGS = '/log "C:\\a b.txt" 日本語 Ωmega'
BATCH = (b'@echo off\r\n>"%ECHOARGS_OUT%" echo %*\r\n>>"%ECHOARGS_OUT%" cd\r\nexit /b 7\r\n')


def fill_installer(root):
    os.makedirs(os.path.join(root, "data"))
    shutil.copyfile(os.path.join(os.environ["SFX_E2E_BIN"], "echoargs.exe"), os.path.join(root, "setup.exe"))
    with open(os.path.join(root, "data", "readme.txt"), "wb") as handle:
        handle.write(b"Installed by the tests.\r\n" * 40)
    with open(os.path.join(root, "run me.bat"), "wb") as handle:
        handle.write(BATCH)


def program_env(case_dir, litter=True):
    env = {"ECHOARGS_OUT": "Z:" + os.path.join(case_dir, ARGS_FILE).replace("/", "\\"), "ECHOARGS_EXIT": "7"}
    if litter:
        env["ECHOARGS_LITTER"] = "1"
    return env


def read_args(case_dir):
    path = os.path.join(case_dir, ARGS_FILE)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as handle:
        return handle.read().decode("utf-8", "replace").replace("\r", "")


def host_of(windows_path):
    """The host path of a C: path inside the Wine prefix."""
    relative = windows_path[3:].replace("\\", "/")
    return os.path.join(os.environ["WINEPREFIX"], "drive_c", relative)


def started_with(parameters, folder_check, batch=False):
    """The program ran once, with these parameters at the end of its command
    line and a working folder that folder_check accepts. A batch file writes
    its parameters alone, then its folder."""
    def verify(case_dir, out_dir):
        text = read_args(case_dir)
        if text is None:
            return ["the program was not started"]
        line, _, folder = text.partition("\n" if batch else "\ncwd=")
        problems = []
        if batch and line.strip() != parameters:
            problems.append("the batch file got %r, expected %r" % (line, parameters))
        elif not batch and not line.endswith(" " + parameters):
            problems.append("the program got %r, expected it to end in %r" % (line, " " + parameters))
        if "setup.exe" in line and not line.startswith('"'):
            problems.append("the program was not started by its full, quoted path: %r" % line)
        return problems + folder_check(folder.strip(), out_dir)
    return verify


def in_temp_folder_now_gone(folder, out_dir):
    if not folder.lower().startswith(TEMP_FOLDER.lower() + "\\sfx"):
        return ["the working folder was %r, not a new folder under %s" % (folder, TEMP_FOLDER)]
    if os.path.exists(host_of(folder)):
        return ["the temporary folder %s is still there" % folder]
    if os.listdir(out_dir):
        return ["something was unzipped into the folder of -AUTO"]
    return []


def in_folder(expected):
    def check(folder, out_dir):
        wanted = expected.replace("{out}", "Z:" + out_dir.replace("/", "\\"))
        if folder.lower() != wanted.lower():
            return ["the working folder was %r, expected %r" % (folder, wanted)]
        if not os.path.exists(os.path.join(out_dir, "data", "readme.txt")):
            return ["the archive was not unzipped there"]
        return []
    return check


def never_started(case_dir, out_dir):
    return ["the program was started: %r" % read_args(case_dir)] if read_args(case_dir) is not None else []


def damage_readme(image):
    """One byte of the stored readme's data: its CRC no longer matches."""
    with open(image, "r+b") as handle:
        data = handle.read()
        at = data.find(b"Installed by the tests.")
        if at < 0:
            raise RuntimeError("no stored readme in " + image)
        handle.seek(at + 3)
        handle.write(b"X")


def installer_case(name, steps, build=(), args="", verify=None, env=program_env, patch=None):
    case = dict(name=name, folder=fill_installer, build=["--level", "0"] + list(build), args=args,
                steps=steps, env=env, verify=verify, may_write={os.path.join("case", ARGS_FILE)})
    if patch:
        case["patch"] = patch
    return case


CASES = [
    # Unzipped into a temporary folder of its own, the program's code comes
    # back, its arguments whole, and the folder goes with what it left there.
    installer_case("installer-temp-runs-program", ["timeout 60000", "expect-exit 7"],
                   build=["--run", "setup.exe " + AUTHOR_ARGS, "--temp"], args='-AUTO "{out}" -- ' + PASSED_ARGS,
                   verify=started_with(AUTHOR_ARGS + " " + PASSED_ARGS, in_temp_folder_now_gone)),
    # Without --temp the dialog unzips where the user says, starts the
    # program from there, and closes.
    installer_case("installer-dialog-runs-program-in-folder",
                   ['expect-dialog caption="%s - sample.exe"' % CAPTION, "set-text id=106 {out_step}", "click id=1",
                    "timeout 60000", "expect-exit 7"],
                   build=["--run", "setup.exe " + AUTHOR_ARGS], args="",
                   env=lambda case_dir: program_env(case_dir, litter=False),
                   verify=started_with(AUTHOR_ARGS, in_folder("{out}"))),
    # A batch file starts as Explorer would start it, through its command
    # interpreter, and its exit code comes back too.
    installer_case("installer-temp-runs-batch-file", ["timeout 60000", "expect-exit 7"],
                   build=["--run", '"run me.bat" one "two words"', "--temp"],
                   env=lambda case_dir: program_env(case_dir, litter=False),
                   verify=started_with('one "two words"', in_temp_folder_now_gone, batch=True)),
    # A damaged archive: the failure's box and code, no program, no folder left.
    installer_case("installer-damaged-archive-never-runs",
                   # The box names the entry in the random folder: its text is the native tests'.
                   ['expect-box caption="%s" icon=error buttons=ok' % CAPTION, "press OK", "expect-exit 1"],
                   build=["--run", "setup.exe", "--temp"], patch=damage_readme, verify=never_started),
    # No at the startup message: the cancel code, nothing unzipped or run.
    installer_case("installer-startup-cancel",
                   ['expect-box caption="%s" text="Install the tool?" icon=none buttons=yesno' % CAPTION,
                    "press NO", "expect-exit 2"],
                   build=["--run", "setup.exe", "--temp", "--startup-message", "Install the tool?",
                          "--startup-ask"],
                   verify=never_started),
]
