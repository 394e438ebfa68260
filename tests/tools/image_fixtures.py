#!/usr/bin/env python3
"""Fixtures for the tests of branded and signed images, made at test time.

    image_fixtures.py icon OUT.ico            an icon file with 16, 32 and 48
                                              pixel BMP images and a 256 pixel PNG
    image_fixtures.py sign IMAGE FOLDER       signs IMAGE in place (Authenticode,
                                              osslsigncode) with a throwaway
                                              certificate made in FOLDER by openssl
    image_fixtures.py verify IMAGE FOLDER     osslsigncode verify against FOLDER's CA

Python 3 standard library, openssl and osslsigncode only.
"""
import os
import struct
import subprocess
import sys
import zlib

ICON_SIZES = (16, 32, 48, 256)


def pixel(x, y, size):
    """A disc on a square, so that every size looks like the same picture."""
    inside = (x - size / 2) ** 2 + (y - size / 2) ** 2 < (size * 0.4) ** 2
    return (40, 140, 230, 255) if inside else (250, 200, 40, 255)   # B, G, R, A


def bmp_image(size):
    # An icon's BMP has no file header; its height counts the XOR and the AND
    # mask together, and rows run bottom up.
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b"".join(bytes(c for x in range(size) for c in pixel(x, y, size)) for y in reversed(range(size)))
    mask_row = ((size + 31) // 32) * 4
    return header + rows + bytes(mask_row * size)


def png_image(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(c for x in range(size) for c in (lambda p: (p[2], p[1], p[0], p[3]))(pixel(x, y, size)))
                   for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def icon_file(sizes=ICON_SIZES):
    images = [png_image(s) if s >= 256 else bmp_image(s) for s in sizes]
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + entries + b"".join(images), images


def run(command, cwd):
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def certificates(folder):
    """A CA and a code-signing certificate it issued; made once per folder."""
    os.makedirs(folder, exist_ok=True)
    if os.path.exists(os.path.join(folder, "signer.pem")):
        return folder
    with open(os.path.join(folder, "signer.cnf"), "w") as handle:
        handle.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
         "-days", "2", "-subj", "/CN=Throwaway Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
         "-addext", "keyUsage=critical,keyCertSign"], folder)
    run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "signer.key", "-out", "signer.csr",
         "-subj", "/CN=Throwaway Test Signer"], folder)
    run(["openssl", "x509", "-req", "-in", "signer.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
         "-out", "signer.pem", "-days", "2", "-extfile", "signer.cnf"], folder)
    return folder


def sign(image, folder):
    folder = certificates(folder)
    signed = image + ".signed"
    run(["osslsigncode", "sign", "-certs", "signer.pem", "-key", "signer.key", "-n", "Test image",
         "-in", os.path.abspath(image), "-out", os.path.abspath(signed)], folder)
    os.replace(signed, image)


def verify(image, folder):
    """None when the signature verifies against the folder's CA, else osslsigncode's words."""
    result = subprocess.run(["osslsigncode", "verify", "-CAfile", os.path.join(folder, "ca.pem"), "-in", image],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return None if result.returncode == 0 else result.stdout.strip()


def main():
    verb = sys.argv[1]
    if verb == "icon":
        with open(sys.argv[2], "wb") as handle:
            handle.write(icon_file()[0])
    elif verb == "sign":
        sign(sys.argv[2], sys.argv[3])
    elif verb == "verify":
        problem = verify(sys.argv[2], sys.argv[3])
        if problem:
            sys.exit(problem)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
