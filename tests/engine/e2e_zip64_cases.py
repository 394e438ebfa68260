"""End-to-end case of an entry of 5 GiB, run by tests/e2e/run_e2e.py.

A disk image of 5 GiB that is almost all holes deflates to a few MiB, so the
self-extractor stays far under 4 GiB while the entry needs ZIP64 sizes and
the counts pass 4 GiB. Its marks, on both sides of the 4 GiB line, are read
back; the stub's own CRC check covers the rest. Both files of that size are
deleted as soon as the case is done with them.
"""

import os

SIZE = 5 << 30
MARKS = [(0, b"start"), ((4 << 30) - 3, b"across"), (SIZE - 3, b"end")]


def fill(root):
    os.makedirs(root)
    with open(os.path.join(root, "disk.img"), "wb") as handle:
        handle.truncate(SIZE)
        for at, text in MARKS:
            handle.seek(at)
            handle.write(text)


def verify(case_dir, out):
    problems = []
    unpacked = os.path.join(out, "disk.img")
    try:
        size = os.path.getsize(unpacked)
        if size != SIZE:
            problems.append("disk.img has %d bytes, not %d" % (size, SIZE))
        with open(unpacked, "rb") as handle:
            for at, text in MARKS:
                handle.seek(at)
                found = handle.read(len(text))
                if found != text:
                    problems.append("at %d: %r instead of %r" % (at, found, text))
    except OSError as error:
        problems.append(str(error))
    finally:
        for path in (unpacked, os.path.join(case_dir, "source", "disk.img")):
            if os.path.exists(path):
                os.remove(path)
    return problems


CASES = [
    dict(name="zip64-entry-of-5-gib", build=[], folder=fill, args='-AUTO "{out}"', verify=verify,
         steps=["timeout 900000", "expect-exit 0"]),
]
