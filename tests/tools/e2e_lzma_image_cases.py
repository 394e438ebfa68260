"""End-to-end cases of images the builder packs with --method lzma, run by
tests/e2e/run_e2e.py under Wine: an empty file, a 1-byte file, incompressible
bytes (which fall back on stored) and text (LZMA entries), in the clear,
under AES and under the traditional cipher, and a spanned set whose LZMA
stream runs from the first disk onto the second. Each unzipped tree must be
the folder the image was made of, times included.
"""

import importlib.util
import os
import random

from tree_files import write_tree

HERE = os.path.dirname(os.path.abspath(__file__))
CAPTION = "Morvek Self-Extractor"
PASSWORD = b"lzma secret"

_spec = importlib.util.spec_from_file_location(
    "e2e_volume_cases", os.path.join(os.path.dirname(HERE), "engine", "e2e_volume_cases.py"))
volumes = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(volumes)


def words(size, seed):
    """Text of random words: LZMA packs it a tenth smaller than deflate does."""
    generator = random.Random(seed)
    vocabulary = ["".join(generator.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(generator.randrange(2, 9)))
                  for _ in range(2000)]
    text = " ".join(generator.choice(vocabulary) for _ in range(size // 5))
    return text.encode()[:size]


def small_tree(root):
    write_tree(root, {"empty.txt": b"",
                      "one.txt": b"1",
                      "noise.bin": random.Random(27).randbytes(100000),
                      "docs/words.txt": words(150000, 1),
                      "docs/lines.txt": b"".join(b"line %d of a text\r\n" % (i % 700) for i in range(20000))})
    with open(os.path.join(os.path.dirname(root), "password.txt"), "wb") as handle:
        handle.write(PASSWORD + b"\n")


def spanned_tree(root):
    # About 230 KB of LZMA stream: the first disk (a span less the image's
    # stub) holds its start, the second disk the rest.
    write_tree(root, {"words.txt": words(660000, 2), "readme.txt": b"Spanned with LZMA.\r\n"})


PROMPT = ['expect-dialog caption="%s - Password"' % CAPTION, 'set-text id=402 "%s"' % PASSWORD.decode(),
          "click id=1"]
LZMA = ["--method", "lzma"]
PASSWORD_FILE = ["--password-file", "{case_unix}/password.txt"]

CASES = [
    dict(name="lzma-image-round-trip", build=LZMA, folder=small_tree, args='-AUTO "{out}"', extract="folder",
         steps=["expect-exit 0"]),
    dict(name="lzma-image-aes", build=LZMA + PASSWORD_FILE, folder=small_tree, args='-AUTO "{out}"',
         extract="folder", steps=PROMPT + ["expect-exit 0"]),
    dict(name="lzma-image-traditional-encryption", build=LZMA + PASSWORD_FILE + ["--legacy-encryption"],
         folder=small_tree, args='-AUTO "{out}"', extract="folder", steps=PROMPT + ["expect-exit 0"]),
    dict(name="lzma-image-spanned-stream-crosses-disks", build=LZMA + ["--span", str(volumes.SPAN)],
         folder=spanned_tree, start_as="A:\\sample.exe", before=[volumes.mount("disk1")], args='-AUTO "{out}"',
         extract="folder", steps=volumes.swap_to(2) + ["expect-exit 0", volumes.UNMOUNT]),
]
