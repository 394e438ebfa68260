"""End-to-end cases of installer mode, run by tests/e2e/run_e2e.py.

The image unzips, starts a program of its archive through the shell and ends
with that program's exit code. The program is echoargs.exe of the test
programs, packed as setup.exe: it writes its command line and working folder
outside the image's folders and exits with 7. With --temp the image unzips
into a new folder under the user's temporary folder (inside the Wine prefix,
which the runner watches), and that folder must be gone afterwards.
"""

import os
import random
import shutil

# An installer image's title: by default the image's name without ".exe".
CAPTION = "sample"
TITLE = "Tool Setup"
ABORT_QUESTION = "Abort unzip operation?"
LOG_FILE = "run.log"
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


def fill_long_installer(root):
    """Enough to unzip for a few seconds under Wine: a driver can look at the
    window and press Cancel while it runs."""
    fill_installer(root)
    many = os.path.join(root, "many")
    os.makedirs(many)
    for i in range(2500):
        with open(os.path.join(many, "part%04d.txt" % i), "wb") as handle:
            handle.write(b"part %d\r\n" % i * 20)
    with open(os.path.join(root, "data", "big.bin"), "wb") as handle:
        handle.write(random.Random(25).randbytes(16 << 20))


def temp_folder_gone(case_dir, out_dir):
    """No folder of ours is left under the user's temporary folder."""
    left = [n for n in os.listdir(host_of(TEMP_FOLDER)) if n.lower().startswith("sfx")]
    return ["temporary folders left: %s" % left] if left else []


def all_of(*checks):
    return lambda case_dir, out_dir: [p for check in checks for p in check(case_dir, out_dir)]


def logged(*texts):
    """The log of -LOG holds these texts, in this order."""
    def check(case_dir, out_dir):
        path = os.path.join(case_dir, LOG_FILE)
        if not os.path.exists(path):
            return ["no log was written"]
        with open(path, "rb") as handle:
            log = handle.read().decode("utf-8")
        at = 0
        for text in texts:
            found = log.find(text, at)
            if found < 0:
                return ["the log lacks %r after offset %d:\n%s" % (text, at, log)]
            at = found + len(text)
        return []
    return check


def installer_case(name, steps, build=(), args="", verify=None, env=program_env, patch=None, folder=fill_installer):
    case = dict(name=name, folder=folder, build=["--level", "0"] + list(build), args=args,
                steps=steps, env=env, verify=verify,
                may_write={os.path.join("case", ARGS_FILE), os.path.join("case", LOG_FILE)})
    if patch:
        case["patch"] = patch
    return case


def exits_with(code):
    return lambda case_dir: dict(program_env(case_dir, litter=False), ECHOARGS_EXIT=str(code))


def password_file(case_dir):
    with open(os.path.join(case_dir, "password.txt"), "w") as handle:
        handle.write("right horse\n")


def password_case(name, steps, code, verify):
    case = installer_case(name, steps, build=["--run", "setup.exe", "--temp", "--password-file",
                                             "{case_unix}/password.txt"], verify=verify,
                          env=lambda case_dir: program_env(case_dir, litter=False))
    case["inputs"] = password_file
    return case


def prompt(again=False):
    text = "The password was not correct.\\n\\nPlease type the &password again:" if again else \
        "This self-extracting Zip file is password protected.\\n\\nPlease type the &password:"
    return ['expect-dialog caption="%s" with=402' % CAPTION, 'expect-control id=401 text="%s"' % text]


def typed(password):
    # The prompt just answered must be gone before the next is looked for.
    return ['set-text id=402 "%s"' % password, "click id=1", "sleep 500"]


def ran(case_dir, out_dir):
    return [] if read_args(case_dir) is not None else ["the program was not started"]


def fill_not_a_program(root):
    fill_installer(root)
    with open(os.path.join(root, "notes.exe"), "wb") as handle:
        handle.write(b"not a program\r\n")


CASES = [
    # Unzipped into a temporary folder of its own, the program's code comes
    # back, its arguments whole, and the folder goes with what it left there.
    installer_case("installer-temp-runs-program", ["timeout 60000", "expect-exit 7"],
                   build=["--run", "setup.exe " + AUTHOR_ARGS, "--temp"], args='-AUTO "{out}" -- ' + PASSED_ARGS,
                   verify=started_with(AUTHOR_ARGS + " " + PASSED_ARGS, in_temp_folder_now_gone)),
    # Without --temp the dialog unzips where the user says, starts the
    # program from there, and closes.
    installer_case("installer-dialog-runs-program-in-folder",
                   ['expect-dialog caption="%s"' % CAPTION, "set-text id=106 {out_step}", "click id=1",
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
                   ['expect-box caption="%s" icon=error buttons=ok' % CAPTION, "press OK", "expect-exit 1603"],
                   build=["--run", "setup.exe", "--temp"], patch=damage_readme, verify=never_started),
    # No at the startup message: the cancel code, nothing unzipped or run.
    installer_case("installer-startup-cancel",
                   ['expect-box caption="%s" text="Install the tool?" icon=none buttons=yesno' % CAPTION,
                    "press NO", "expect-exit 1602"],
                   build=["--run", "setup.exe", "--temp", "--startup-message", "Install the tool?",
                          "--startup-ask"],
                   verify=never_started),
    # The progress window of --temp: the author's title, the line that says
    # what is prepared, the meter and Cancel, nothing of ours. Cancel asks;
    # Yes ends with the cancel code, nothing started, the folder gone.
    installer_case("installer-progress-window-cancel",
                   ['expect-dialog caption="%s"' % TITLE, "expect-children 101:Static,201:Meter,2:Button",
                    'expect-control id=101 text="Preparing %s..."' % TITLE, "sleep 800", "screenshot installer-progress",
                    "lbuttondown id=2",
                    'expect-box caption="%s" text="%s" icon=question buttons=yesno' % (TITLE, ABORT_QUESTION),
                    "press YES", "timeout 60000", "expect-exit 1602"],
                   build=["--run", "setup.exe", "--temp", "--title", TITLE], folder=fill_long_installer,
                   verify=all_of(never_started, temp_folder_gone)),
    # -SILENT: no window at any moment, and the run ends by itself with the
    # installer's codes: a damaged image cannot be opened (1620) ...
    installer_case("installer-silent-damaged-image",
                   ["timeout 60000", "expect-exit-without-window 1620"],
                   build=["--run", "setup.exe", "--temp", "--bad-crc"], args='-SILENT -LOG "{case}\\%s"' % LOG_FILE,
                   verify=all_of(never_started, temp_folder_gone,
                                 logged("header corrupt", "Exit code 1620\r\n"))),
    # ... and a program that cannot be started is a fatal failure (1603).
    installer_case("installer-silent-program-not-started",
                   ["timeout 60000", "expect-exit-without-window 1603"],
                   build=["--run", "notes.exe", "--temp"], args="-SILENT",
                   folder=fill_not_a_program,
                   verify=all_of(never_started, temp_folder_gone)),
    # A silent run with a log: every entry, the command line and the code,
    # the program's own, which passes unchanged (3010: restart needed; 3:
    # once the image's own code for a bad image).
    installer_case("installer-silent-log-exit-3010",
                   ["timeout 60000", "expect-exit-without-window 3010"],
                   build=["--run", "setup.exe /S", "--temp"], args='-LOG "{case}\\%s" -SILENT' % LOG_FILE,
                   env=exits_with(3010),
                   verify=all_of(temp_folder_gone,
                                 logged("Unzipped C:\\users\\root\\Temp\\sfx", "\\data\\readme.txt\r\n",
                                        "\\setup.exe\r\n", "Running \"C:\\users\\root\\Temp\\sfx",
                                        "\\setup.exe\" /S\r\n", "Exit code 3010\r\n"))),
    installer_case("installer-silent-exit-3", ["timeout 60000", "expect-exit-without-window 3"],
                   build=["--run", "setup.exe", "--temp"], args="-SILENT", env=exits_with(3),
                   verify=temp_folder_gone),
    # Passwords: a wrong one brings the prompt back, saying so; the right one
    # then unzips and the program runs.
    password_case("installer-password-wrong-then-right",
                  prompt() + typed("wrong horse") + prompt(again=True) + typed("right horse") +
                  ["timeout 60000", "expect-exit 7"],
                  7, verify=all_of(ran, temp_folder_gone)),
    # Three wrong ones: the run fails, nothing started.
    password_case("installer-password-three-wrong",
                  prompt() + typed("one") + prompt(again=True) + typed("two") + prompt(again=True) + typed("three") +
                  ['expect-box caption="%s" text="Incorrect password specified" icon=error buttons=ok' % CAPTION,
                   "press OK", "timeout 60000", "expect-exit 1603"],
                  1603, verify=all_of(never_started, temp_folder_gone)),
    # Cancel at the prompt: the cancel code, no main dialog, the folder gone.
    password_case("installer-password-cancel",
                  prompt() + ["click id=2", "timeout 60000", "expect-exit 1602"],
                  1602, verify=all_of(never_started, temp_folder_gone)),
]
