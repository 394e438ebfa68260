"""End-to-end cases of the password prompt, run by tests/e2e/run_e2e.py under Wine.

The archive is enciphered by Info-ZIP (zip -P), whose first entry is
encrypted, so a refused password leaves no file; the driver types into the
prompt. What was extracted is compared with what unzip -P makes of it. The
AES cases use 7-Zip's AES-256 archive of the same files, compared with what
7z makes of it, and the same with one enciphered byte flipped.
"""

import os
import shutil
import subprocess
import tempfile
import zipfile

CAPTION = "Morvek Self-Extractor"
PASSWORD = "Open sesame"
FILES = [
    ("secret.txt", b"the first entry is encrypted\r\n" * 40),
    ("docs/guide.txt", b"".join(b"line %d of the guide\n" % i for i in range(400))),
    ("empty.dat", b""),  # twelve bytes of data: the encryption header alone
    ("data.bin", bytes((i * 7 + 3) & 0xFF for i in range(5000))),
]


def quote(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


WRONG_PASSWORD = "open sesame"


def refuses(path, password):
    """True when the first entry's check byte refuses the password."""
    try:
        with zipfile.ZipFile(path) as archive:
            archive.open(FILES[0][0], pwd=password.encode("latin-1")).close()
    except RuntimeError:
        return True
    return False


def encrypted_archive():
    source = tempfile.mkdtemp(prefix="e2e-password-")
    try:
        return zip_with_password(source)
    finally:
        shutil.rmtree(source, ignore_errors=True)


def zip_with_password(source):
    path = os.path.join(source, "archive.zip")
    for name, data in FILES:
        os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
        with open(os.path.join(source, name), "wb") as handle:
            handle.write(data)
    # zip draws the encryption header at random, and one archive in 256 would
    # let the wrong password past the check byte (to fail the CRC instead).
    for _ in range(20):
        if os.path.exists(path):
            os.remove(path)
        subprocess.run(["zip", "-q", "-D", "-P", PASSWORD, path] + [name for name, _ in FILES], cwd=source,
                       check=True)
        if refuses(path, WRONG_PASSWORD):
            with open(path, "rb") as handle:
                return handle.read()
    raise RuntimeError("zip kept making archives that the wrong password passes")


def unzipped_with_password(case_dir, out_dir):
    """Differences between the destination and unzip -P's output."""
    reference = os.path.join(case_dir, "reference")
    shutil.rmtree(reference, ignore_errors=True)
    subprocess.run(["unzip", "-qq", "-P", PASSWORD, os.path.join(case_dir, "archive.zip"), "-d", reference],
                   check=True)
    problems = []
    for name, _ in FILES:
        with open(os.path.join(reference, name), "rb") as handle:
            expected = handle.read()
        actual_path = os.path.join(out_dir, name)
        if not os.path.exists(actual_path):
            problems.append("missing " + name)
            continue
        with open(actual_path, "rb") as handle:
            if handle.read() != expected:
                problems.append(name + " differs")
    return problems


PROMPT = 'expect-dialog caption="%s - Password"' % CAPTION


def error_box(text):
    return "expect-box caption=%s text=%s icon=error buttons=ok" % (quote(CAPTION), quote(text))


def aes_archive(flip=False):
    """7-Zip's AES-256 archive of FILES; `flip` alters a byte of secret.txt's ciphertext."""
    source = tempfile.mkdtemp(prefix="e2e-aes-")
    try:
        for name, data in FILES:
            os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
            with open(os.path.join(source, name), "wb") as handle:
                handle.write(data)
        subprocess.run(["7z", "a", "-tzip", "-mem=AES256", "-p" + PASSWORD, "archive.zip"] + [n for n, _ in FILES],
                       cwd=source, check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(source, "archive.zip"), "rb") as handle:
            data = bytearray(handle.read())
        at = 0
        while flip and data[at:at + 4] == b"PK\x03\x04":
            name_length, extra_length = int.from_bytes(data[at + 26:at + 28], "little"), int.from_bytes(
                data[at + 28:at + 30], "little")
            start = at + 30 + name_length + extra_length
            if data[at + 30:at + 30 + name_length] == FILES[0][0].encode():
                data[start + 18] ^= 0x20  # the first byte past the salt and verifier
                break
            at = start + int.from_bytes(data[at + 18:at + 22], "little")
        return bytes(data)
    finally:
        shutil.rmtree(source, ignore_errors=True)


def unzipped_like_7z(case_dir, out_dir):
    """Differences between the destination and 7z's output."""
    reference = os.path.join(case_dir, "reference")
    shutil.rmtree(reference, ignore_errors=True)
    subprocess.run(["7z", "x", "-p" + PASSWORD, "-o" + reference, os.path.join(case_dir, "archive.zip")],
                   check=True, stdout=subprocess.DEVNULL)
    problems = []
    for name, _ in FILES:
        actual_path = os.path.join(out_dir, name)
        if not os.path.exists(actual_path):
            problems.append("missing " + name)
            continue
        with open(os.path.join(reference, name), "rb") as expected, open(actual_path, "rb") as actual:
            if actual.read() != expected.read():
                problems.append(name + " differs")
    return problems


def altered_file_removed(case_dir, out_dir):
    return ["left behind: " + FILES[0][0]] if os.path.exists(os.path.join(out_dir, FILES[0][0])) else []


def three_wrong():
    """The wrong password typed three times; the prompt just answered must be
    gone before the next one is looked for."""
    return [PROMPT, "set-text id=402 %s" % quote(WRONG_PASSWORD), "click id=1", "sleep 500"] * 3


def lengthened_aes_archive():
    """secret.txt's ciphertext changed and its packed size lengthened past the
    archive's end, so that the run stops with a read error before it reaches
    the authentication code."""
    data = bytearray(aes_archive(flip=True))
    at = 0
    while data[at + 30:at + 30 + len(FILES[0][0])] != FILES[0][0].encode():
        name_length, extra_length = int.from_bytes(data[at + 26:at + 28], "little"), int.from_bytes(
            data[at + 28:at + 30], "little")
        at += 30 + name_length + extra_length + int.from_bytes(data[at + 18:at + 22], "little")
    size = int.from_bytes(data[at + 18:at + 22], "little")
    data[at + 18:at + 22] = (size + 1000000).to_bytes(4, "little")
    return bytes(data)


def nothing_left_of_altered(case_dir, out_dir):
    """Neither the altered file nor a temporary file of it."""
    left = [name for name in os.listdir(out_dir) if name.upper().endswith(".TMP")] if os.path.isdir(out_dir) else []
    return altered_file_removed(case_dir, out_dir) + ["left behind: " + name for name in left]


def password_case(name, steps, build=("--ask-password",), verify=None, archive=encrypted_archive):
    case = dict(name=name, build=list(build), zip=archive, args='-AUTO "{out}"', steps=steps)
    if verify:
        case["verify"] = verify
    return case


CASES = [
    # OK with the box empty does nothing; the typed password opens every entry.
    password_case("password-typed-into-prompt",
                  [PROMPT, "click id=1", "sleep 300", PROMPT, "set-text id=402 %s" % quote(PASSWORD),
                   "click id=1", "expect-exit 0"], verify=unzipped_with_password),
    # A wrong password brings the prompt back, three prompts in all.
    password_case("password-wrong", three_wrong() + [error_box("Incorrect password specified"), "press OK",
                                                     "expect-exit 1"]),
    # Cancel in automatic mode: nothing extracted and nothing said, and the
    # run ends as the user's no, the dialog with it.
    password_case("password-cancel", [PROMPT, "click id=2", "expect-exit 2"]),
    # Built without asking (the builder sets the flag unless told not to):
    # the encrypted entry meets no password.
    password_case("password-never-asked", [error_box("No password specified"), "press OK", "expect-exit 1"],
                  build=("--no-ask-password",)),
    # AES-256: the typed password opens every entry; a wrong one is refused
    # by the verifier; a flipped byte fails the authentication, and the
    # file is not left behind.
    password_case("password-aes-typed-into-prompt",
                  [PROMPT, "set-text id=402 %s" % quote(PASSWORD), "click id=1", "expect-exit 0"],
                  verify=unzipped_like_7z, archive=aes_archive),
    # The same archive repacked by the builder, which was given no password:
    # its AES entries are copied as they are, and the image asks for it.
    dict(password_case("password-aes-repacked-without-password",
                       [PROMPT, "set-text id=402 %s" % quote(PASSWORD), "click id=1", "expect-exit 0"],
                       build=(), verify=unzipped_like_7z, archive=aes_archive), repack=True),
    password_case("password-aes-wrong",
                  three_wrong() + [error_box("Incorrect password specified"), "press OK", "expect-exit 1"],
                  archive=aes_archive),
    password_case("password-aes-altered",
                  [PROMPT, "set-text id=402 %s" % quote(PASSWORD), "click id=1",
                   error_box("ZIP damaged or altered: file {out_step_bare}\\secret.txt failed its authentication "
                             "check and was removed.  Possible cause: file transfer error or tampering."),
                   "press OK", "expect-exit 1"],
                  verify=nothing_left_of_altered, archive=lambda: aes_archive(flip=True)),
    # Changed bytes in an entry made longer than the archive: the read error
    # comes before the authentication code, and the data, written under a
    # temporary name, never takes the file's.
    password_case("password-aes-lengthened",
                  [PROMPT, "set-text id=402 %s" % quote(PASSWORD), "click id=1",
                   error_box("Error reading {case_step_bare}\\sample.exe.  Possible cause: bad disk or file "
                             "transfer error. <2>"),
                   "press OK", "expect-exit 1"],
                  build=("--unchecked", "--ask-password"), verify=nothing_left_of_altered,
                  archive=lengthened_aes_archive),
]
