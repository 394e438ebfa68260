#!/usr/bin/env python3
"""Joins an application manifest into one line for the image.

    minify_manifest.py SOURCE OUTPUT

Comments and the whitespace between tags go; the text is checked to be
well-formed XML first, since Windows refuses to start a program whose
manifest it cannot parse.
"""
import re
import sys
import xml.etree.ElementTree as ElementTree


def minify(text):
    text = re.sub(r"<!--.*?-->", "", text, flags=re.S)
    text = re.sub(r">\s+<", "><", text.strip())
    return re.sub(r"\s+", " ", text)


def main():
    source, output = sys.argv[1:3]
    with open(source, encoding="utf-8") as handle:
        text = minify(handle.read())
    ElementTree.fromstring(text)
    with open(output, "w", encoding="utf-8", newline="") as handle:
        handle.write(text)


if __name__ == "__main__":
    main()
