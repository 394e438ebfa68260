"""End-to-end cases of what an image must not trust, run by tests/e2e/run_e2e.py.

An image is the first program a user runs from a download. A library planted
beside it or in the current folder under a name the system loads by name
(planted.dll of the test programs, which writes a mark beside itself as it is
loaded) must never be loaded into it. A temporary folder beyond the ANSI code
page (a profile named "Łukasz") is used as it is, in UTF-16. A batch program
gets the arguments given after "--" as data, never as commands.
"""

import os
import shutil

CAPTION = "Morvek Self-Extractor"
INFO = "Made for the library search"
# Names the shell library, the shell's execute call and their imports load by
# name: each a copy of planted.dll.
PLANTED = ["shcore.dll", "version.dll", "uxtheme.dll", "shlwapi.dll", "comctl32.dll", "imm32.dll",
           "propsys.dll", "dwmapi.dll", "cryptbase.dll", "userenv.dll", "profapi.dll", "apphelp.dll",
           "sspicli.dll", "winmm.dll", "msimg32.dll", "wintrust.dll", "windows.storage.dll", "oleaut32.dll",
           "ole32.dll", "setupapi.dll", "netapi32.dll", "wtsapi32.dll", "srvcli.dll", "cscapi.dll",
           "linkinfo.dll", "ntshrui.dll", "mpr.dll", "secur32.dll"]
PROFILE = "\u0141ukasz"
BATCH = b'@echo off\r\n>"%ECHOARGS_OUT%" echo %*\r\nexit /b 7\r\n'


def plant(case_dir, out_dir):
    """The library beside the image and in the folder it is started from
    (the destination folder, which the cases leave empty)."""
    source = os.path.join(os.environ["SFX_E2E_BIN"], "planted.dll")
    for folder in (case_dir, out_dir):
        for name in PLANTED:
            shutil.copyfile(source, os.path.join(folder, name))


def no_marks(case_dir, out_dir):
    marks = [os.path.relpath(os.path.join(folder, name), case_dir)
             for folder, _, names in os.walk(case_dir) for name in names if name.endswith(".mark")]
    return ["a planted library was loaded: %s" % ", ".join(sorted(marks))] if marks else []


def fill_program(root):
    os.makedirs(os.path.join(root, "data"))
    shutil.copyfile(os.path.join(os.environ["SFX_E2E_BIN"], "echoargs.exe"), os.path.join(root, "setup.exe"))
    with open(os.path.join(root, "data", "readme.txt"), "wb") as handle:
        handle.write(b"Installed by the tests.\r\n")
    with open(os.path.join(root, "run me.bat"), "wb") as handle:
        handle.write(BATCH)


def program_env(case_dir):
    return {"ECHOARGS_OUT": "Z:" + os.path.join(case_dir, "args.txt").replace("/", "\\"), "ECHOARGS_EXIT": "7"}


def read_args(case_dir):
    path = os.path.join(case_dir, "args.txt")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as handle:
        return handle.read().decode("utf-8", "replace").replace("\r", "")


def profile_temp(case_dir):
    return os.path.join(case_dir, "Users", PROFILE, "Temp")


def make_profile_temp(case_dir, out_dir):
    os.makedirs(profile_temp(case_dir))


def ran_in_profile_temp(case_dir, out_dir):
    text = read_args(case_dir)
    if text is None:
        return ["the program was not started"]
    folder = text.partition("\ncwd=")[2].strip()
    wanted = "Z:" + profile_temp(case_dir).replace("/", "\\") + "\\sfx"
    problems = []
    if not folder.lower().startswith(wanted.lower()):
        problems.append("the working folder was %r, not a new folder under %r" % (folder, wanted))
    if os.listdir(profile_temp(case_dir)):
        problems.append("left in the temporary folder: %s" % os.listdir(profile_temp(case_dir)))
    if os.listdir(os.path.join(case_dir, "Users")) != [PROFILE]:
        problems.append("folders beside the profile: %s" % os.listdir(os.path.join(case_dir, "Users")))
    return problems


def batch_got(expected):
    def verify(case_dir, out_dir):
        text = read_args(case_dir)
        if text is None:
            return ["the batch program was not started"]
        line = text.split("\n")[0].strip()
        wanted = expected.replace("{case}", "Z:" + case_dir.replace("/", "\\"))
        return [] if line == wanted else ["the batch program got %r, expected %r" % (line, wanted)]
    return verify


def never_started(case_dir, out_dir):
    return ["the program was started: %r" % read_args(case_dir)] if read_args(case_dir) is not None else []


ARGS_WRITTEN = {os.path.join("case", "args.txt")}

CASES = [
    # The creation information of a plain image, and an installer that starts
    # a program through the shell: no planted library is loaded either time.
    dict(name="library-search-info", build=["--info", INFO], args="-info", prepare=plant, verify=no_marks,
         before=["cwd {out_step}"],
         steps=['expect-box caption="%s" text="%s" icon=none buttons=ok' % (CAPTION, INFO), "press OK",
                "expect-exit 0"]),
    dict(name="library-search-installer", folder=fill_program, build=["--level", "0", "--run", "setup.exe", "--temp"],
         args="", prepare=plant, env=program_env, may_write=ARGS_WRITTEN,
         before=["cwd {out_step}"],
         verify=lambda case_dir, out_dir: no_marks(case_dir, out_dir) + ([] if read_args(case_dir) else
                                                                         ["the program was not started"]),
         steps=["timeout 60000", "expect-exit 7"]),
    # TMP and TEMP name a folder of a profile beyond the ANSI page.
    dict(name="temp-folder-beyond-code-page", folder=fill_program,
         build=["--level", "0", "--run", "setup.exe", "--temp"], args="", prepare=make_profile_temp,
         env=program_env, may_write=ARGS_WRITTEN,
         registry=[("HKCU\\Environment", "TMP", "{case}\\Users\\%s\\Temp" % PROFILE),
                   ("HKCU\\Environment", "TEMP", "{case}\\Users\\%s\\Temp" % PROFILE)],
         verify=ran_in_profile_temp, steps=["timeout 60000", "expect-exit 7"]),
    # What follows "--" reaches a batch program as data: no second command
    # runs (it would write injected.txt); what cmd.exe would still read is
    # refused, naming it.
    dict(name="batch-arguments-as-data", folder=fill_program,
         build=["--level", "0", "--run", '"run me.bat"', "--temp"],
         args='-- "a & echo x>{case}\\injected.txt" b|c', env=program_env, may_write=ARGS_WRITTEN,
         verify=batch_got('"a & echo x>{case}\\injected.txt" "b|c"'), steps=["timeout 60000", "expect-exit 7"]),
    dict(name="batch-argument-refused", folder=fill_program,
         build=["--level", "0", "--run", '"run me.bat"', "--temp"], args="-- 100%", env=program_env,
         verify=never_started,
         # An installer's boxes carry its title: the image's name without one.
         steps=['expect-box caption="sample" text="The argument 100% cannot be passed safely to a batch program, '
                'so the program was not started." icon=error buttons=ok', "press OK", "expect-exit 1603"]),
]
