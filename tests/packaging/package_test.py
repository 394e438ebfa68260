#!/usr/bin/env python3
"""The Debian package as a user gets it.

cpack makes morvek-sfx_*.deb from this build tree; it is unpacked into a
scratch root (dpkg -x) and used from there: its sfxbuild finds the stub beside
it and makes an image that the native runner unzips; man renders its manual
page, which lists every option the builder's help lists; the example project
under examples/ configures against its CMake package and builds its image,
again only when a source changed. The package build alone (SFX_PACKAGE_ONLY)
configures without the test framework.

  package_test.py --source-dir DIR --build-dir DIR --runner sfxstub-native --stub sfxstub.exe

Exits 77 (skipped) when the build's product stub is missing, unless
SFX_REQUIRE_TOOLS=1, where that is a failure.
"""
import argparse
import filecmp
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

SKIPPED = 77
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


def run(words, **options):
    return subprocess.run(words, capture_output=True, text=True, **options)


def write_tree(root):
    files = {
        "readme.txt": "Read me first.\n" * 40,
        "bin/tool.dat": "".join(chr(32 + (i * 7919) % 95) for i in range(20000)),
        "docs/guide/install.txt": "Step one.\nStep two.\n",
    }
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    os.makedirs(os.path.join(root, "empty"))


def same_tree(left, right):
    def listing(root):
        return sorted(os.path.relpath(os.path.join(d, n), root)
                      for d, folders, files in os.walk(root) for n in folders + files)
    if listing(left) != listing(right):
        return False
    return all(filecmp.cmp(os.path.join(left, n), os.path.join(right, n), shallow=False)
               for n in listing(left) if os.path.isfile(os.path.join(left, n)))


def build_package(build_dir, scratch):
    made = run(["cpack", "--config", os.path.join(build_dir, "CPackConfig.cmake"), "-B", scratch])
    debs = glob.glob(os.path.join(scratch, "morvek-sfx_*.deb"))
    if not check(made.returncode == 0 and len(debs) == 1, "cpack makes one morvek-sfx_*.deb"):
        print(made.stdout + made.stderr)
        return None
    return debs[0]


def check_dependencies(deb, builder):
    """Depends names the package of every library the builder links."""
    fields = run(["dpkg-deb", "--field", deb, "Package", "Depends"]).stdout
    check(re.search(r"^Package: morvek-sfx$", fields, re.M) is not None, "the package is named morvek-sfx")
    depends = re.search(r"^Depends: (.*)$", fields, re.M)
    named = {d.split()[0] for d in depends.group(1).split(", ")} if depends else set()
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run(["readelf", "-d", builder]).stdout)
    missing = []
    for library in needed:
        owner = run(["dpkg", "-S", library]).stdout.split(":")[0]
        if owner not in named:
            missing.append(f"{library} ({owner})")
    check(needed and not missing, "Depends covers the builder's libraries" + (": not " + ", ".join(missing) if missing else ""))


def check_image(root, runner, scratch):
    builder = os.path.join(root, "usr/bin/sfxbuild")
    stub = os.path.join(root, "usr/share/morvek-sfx/sfxstub.exe")
    version = run([builder, "--version"]).stdout
    check(f"stub: {os.path.realpath(stub)}" in version, "the installed builder finds the installed stub")
    tree = os.path.join(scratch, "tree")
    write_tree(tree)
    image = os.path.join(scratch, "tree.exe")
    built = run([builder, tree + "/", image], env=dict(os.environ, TZ="UTC"))
    if not check(built.returncode == 0, "the installed builder makes an image without --stub"):
        print(built.stdout + built.stderr)
        return
    drive = os.path.join(scratch, "drive")
    os.makedirs(drive)
    unzipped = run([runner, "--drive", "C=" + drive, image, "--", "-AUTO", "C:\\out"])
    check(unzipped.returncode == 0 and same_tree(tree, os.path.join(drive, "out")),
          "the native runner unzips the image into the same tree")


def check_manual(root, builder):
    page = os.path.join(root, "usr/share/man/man1/sfxbuild.1.gz")
    shown = run(["man", "--warnings", "-l", page], env=dict(os.environ, LC_ALL="C", MANWIDTH="100", MAN_KEEP_FORMATTING=""))
    if not check(shown.returncode == 0 and "SYNOPSIS" in shown.stdout and not shown.stderr.strip(),
                 "man -l renders sfxbuild(1) without warnings"):
        print(shown.stderr)
        return
    help_text = run([builder, "--help-all"])
    if help_text.returncode != 0:
        help_text = run([builder, "--help"])
    options = set(re.findall(r"(?<![\w-])--[a-z][a-z0-9-]+", help_text.stdout))
    text = re.sub(r".\x08", "", shown.stdout)
    absent = sorted(o for o in options if not re.search(re.escape(o) + r"(?![a-z0-9-])", text))
    check(len(options) > 20 and not absent, f"the page describes all {len(options)} options of the help"
          + (": not " + " ".join(absent) if absent else ""))


def check_example(source_dir, root, scratch):
    example = os.path.join(scratch, "example")
    shutil.copytree(os.path.join(source_dir, "examples/cmake-image"), example)
    build = os.path.join(scratch, "example-build")
    configured = run(["cmake", "-S", example, "-B", build, "-G", "Ninja",
                      "-DCMAKE_PREFIX_PATH=" + os.path.join(root, "usr")])
    if not check(configured.returncode == 0, "the example configures against the installed package"):
        print(configured.stdout + configured.stderr)
        return
    built = run(["cmake", "--build", build])
    image = os.path.join(build, "setup.exe")
    if not check(built.returncode == 0 and os.path.isfile(image), "the example builds its image setup.exe"):
        print(built.stdout + built.stderr)
        return
    with zipfile.ZipFile(image) as archive:
        names = sorted(archive.namelist())
        packed = {n: archive.read(n) for n in names if not n.endswith("/")}
    dist = os.path.join(example, "dist")
    expected = {n: open(os.path.join(dist, n), "rb").read() for n in os.listdir(dist)}
    check(packed == expected, "the image holds the example's dist/ folder at its top")
    described = run([os.path.join(root, "usr/bin/sfxbuild"), "--describe", image])
    check(described.returncode == 0 and re.search(r'install\.cmd"? /quiet', described.stdout) is not None,
          "--describe passes the example's image and shows its command")
    again = run(["cmake", "--build", build])
    check("no work to do" in again.stdout, "a second build with nothing changed does nothing")
    with open(os.path.join(dist, "readme.txt"), "a") as f:
        f.write("One more line.\n")
    again = run(["cmake", "--build", build])
    with zipfile.ZipFile(image) as archive:
        check(archive.read("readme.txt").endswith(b"One more line.\n"), "a changed source file makes the image again")


def check_package_only_configure(source_dir, scratch):
    """The package build never looks for the test framework: disabling it is no error."""
    build = os.path.join(scratch, "package-only")
    configured = run(["cmake", "-S", source_dir, "-B", build, "-G", "Ninja", "-DSFX_PACKAGE_ONLY=ON",
                      "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"])
    if not check(configured.returncode == 0, "SFX_PACKAGE_ONLY configures without GoogleTest"):
        print(configured.stdout + configured.stderr)
        return
    query = run(["ninja", "-C", build, "-t", "query", "all"]).stdout
    inputs = query.split("input: phony", 1)[-1].split("outputs:", 1)[0].split()
    check(sorted(inputs) == ["manual-page", "sfxbuild", "sfxbuild-manual", "stub-i686"]
          and not os.path.exists(os.path.join(build, "CTestTestfile.cmake")),
          "all is the builder, the product stub and the page: " + " ".join(sorted(inputs)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--stub", required=True)
    args = parser.parse_args()
    if not os.path.isfile(args.stub):
        print(f"the package needs the product stub {args.stub}: scripts/build.sh win32")
        return 1 if os.environ.get("SFX_REQUIRE_TOOLS") == "1" else SKIPPED
    scratch = tempfile.mkdtemp(prefix="sfx-package-")
    try:
        deb = build_package(args.build_dir, os.path.join(scratch, "deb"))
        if deb:
            root = os.path.join(scratch, "root")
            unpacked = run(["dpkg", "-x", deb, root])
            check(unpacked.returncode == 0, "dpkg -x unpacks it")
            builder = os.path.join(root, "usr/bin/sfxbuild")
            check_dependencies(deb, builder)
            check(filecmp.cmp(os.path.join(root, "usr/share/morvek-sfx/sfxstub.exe"), args.stub, shallow=False)
                  and os.path.isfile(os.path.join(root, "usr/share/doc/morvek-sfx/README.md"))
                  and os.path.isfile(os.path.join(root, "usr/lib/cmake/MorvekSfx/MorvekSfxConfigVersion.cmake")),
                  "it holds the product stub, the README and the CMake package")
            check_image(root, args.runner, scratch)
            check_manual(root, builder)
            check_example(args.source_dir, root, scratch)
        check_package_only_configure(args.source_dir, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
