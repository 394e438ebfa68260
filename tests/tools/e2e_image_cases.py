"""End-to-end cases of branded and signed images, run by tests/e2e/run_e2e.py.

Images as an author ships them: with the stub's own manifest and version
block, with an icon and version texts from the builder, and signed
afterwards with osslsigncode (certificates made by openssl for the run).
Each one must still unzip exactly what unzip does, and a signed image whose
stub or header text changed after signing must still be refused. Resources
are read back under Wine by resreader.exe through the Win32 calls.
"""

import importlib.util
import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
CAPTION = "Morvek Self-Extractor"
HEADER_CORRUPT = ("Morvek Self-Extractor header corrupt.  Possible cause:  "
                  "bad disk or file transfer error")
INFO = "Built for the signing tests"

_spec = importlib.util.spec_from_file_location("image_fixtures", os.path.join(HERE, "image_fixtures.py"))
fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(fixtures)


def certificate_folder():
    return os.path.join(os.environ["WINE_ENV_WORK"], "certificates")


def write_icon(case_dir):
    with open(os.path.join(case_dir, "branding.ico"), "wb") as handle:
        handle.write(fixtures.icon_file()[0])


BRANDING = ["--icon", "{case_unix}/branding.ico", "--product-name", "Tool Übersetzer", "--product-version", "2.5 beta",
            "--file-version", "2.5.0.17", "--company", "Example Works", "--description", "Tool setup",
            "--copyright", "© 2026 Example Works"]


def flip(image, needle, what):
    with open(image, "r+b") as handle:
        data = handle.read()
        at = data.find(needle)
        if at < 0:
            raise RuntimeError("no %s in %s to change" % (what, image))
        handle.seek(at)
        handle.write(bytes([data[at] ^ 0x20]))


def signed(image):
    fixtures.sign(image, certificate_folder())


def signed_then_stub_changed(image):
    """One letter of the stub's version block (inside the CRC span; the loader never reads it)."""
    signed(image)
    flip(image, "Morvek Self-Extractor".encode("utf-16-le"), "version text")


def signed_then_text_changed(image):
    signed(image)
    flip(image, INFO.encode("latin-1"), "header text")


def resources(case_dir):
    """resreader.exe's findings on the case's image, as a list of lines."""
    reader = os.path.join(os.environ["SFX_E2E_BIN"], "resreader.exe")
    image = "Z:" + os.path.join(case_dir, "sample.exe").replace("/", "\\")
    result = subprocess.run([os.environ["WINELOADER"], reader, image], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=120)
    return result.stdout.decode("utf-8", "replace").replace("\r", "").splitlines()


def expect_lines(found, wanted):
    return ["resources lack %r (found %r)" % (line, found) for line in wanted if line not in found]


def manifest_problems(found):
    manifest = next((line for line in found if line.startswith("manifest ")), "manifest none")
    return ["manifest lacks %s: %s" % (part, manifest) for part in
            ('level="asInvoker"', "<dpiAware", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
             "{e2011457-1546-43c5-a5fe-008deee3d3f0}") if part not in manifest]


def signature_problems(case_dir):
    problem = fixtures.verify(os.path.join(case_dir, "sample.exe"), certificate_folder())
    return ["signature does not verify: " + problem] if problem else []


def default_image(compare, signed_image):
    def verify(case_dir, out_dir):
        found = resources(case_dir)
        return (compare(out_dir, case_dir) + manifest_problems(found) +
                expect_lines(found, ["icon-groups 0", "version FileDescription=Morvek Self-Extractor",
                                     "version ProductName=Morvek Self-Extractor", "fixed-version 1.0.0.0 1.0.0.0"]) +
                (signature_problems(case_dir) if signed_image else []))
    return verify


def branded_image(compare):
    def verify(case_dir, out_dir):
        found = resources(case_dir)
        return (compare(out_dir, case_dir) + manifest_problems(found) + signature_problems(case_dir) +
                expect_lines(found, ["icon-groups 1", "icon-images 4", "icon-32 ok", "translation 0409 1200",
                                     "fixed-version 2.5.0.17 2.5.0.0",
                                     "version CompanyName=Example Works", "version FileDescription=Tool setup",
                                     "version FileVersion=2.5.0.17", "version LegalCopyright=© 2026 Example Works",
                                     "version OriginalFilename=Tool Übersetzer.exe", "version ProductName=Tool Übersetzer",
                                     "version ProductVersion=2.5 beta"]))
    return verify


def files_under(root):
    found = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            with open(path, "rb") as handle:
                found[os.path.relpath(path, root)] = handle.read()
    return found


def compare_with_unzip(out_dir, case_dir):
    """The destination against what unzip makes of the runner's small archive."""
    reference = os.path.join(case_dir, "reference")
    subprocess.run(["unzip", "-qq", "-o", os.path.join(os.environ["WINE_ENV_WORK"], "small.zip"), "-d", reference],
                   check=True)
    expected, actual = files_under(reference), files_under(out_dir)
    if expected == actual:
        return []
    return ["unzipped %s, unzip made %s" % (sorted(actual), sorted(expected))] + [
        "%s differs" % name for name in expected if name in actual and actual[name] != expected[name]]


REFUSED = ['expect-box caption="%s" text="%s" icon=error buttons=ok' % (CAPTION, HEADER_CORRUPT),
           "press OK", "expect-exit 3"]  # a bad image

CASES = [
    dict(name="image-default-resources", build=[], args='-AUTO "{out}"', steps=["expect-exit 0"],
         verify=default_image(compare_with_unzip, False)),
    dict(name="image-signed-unzips", build=["--info", INFO], args='-AUTO "{out}"', patch=signed,
         steps=["expect-exit 0"], verify=default_image(compare_with_unzip, True)),
    dict(name="image-branded-signed-unzips", build=BRANDING, inputs=write_icon, args='-AUTO "{out}"',
         patch=signed,
         steps=["expect-exit 0"], verify=branded_image(compare_with_unzip)),
    dict(name="image-signed-stub-changed-refused", build=[], args='-AUTO "{out}"',
         patch=signed_then_stub_changed, steps=REFUSED),
    dict(name="image-signed-header-text-changed-refused", build=["--info", INFO], args='-AUTO "{out}"',
         patch=signed_then_text_changed, steps=REFUSED),
    # Why the default changed: a CRC from the file's first byte covers what signing writes.
    dict(name="image-whole-file-crc-signed-refused", build=["--crc-whole-file"], args='-AUTO "{out}"',
         patch=signed, steps=REFUSED),
]
