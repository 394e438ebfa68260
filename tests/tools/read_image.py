#!/usr/bin/env python3
"""An independent reader of a PE image for the builder's tests.

    read_image.py IMAGE [ICON.ico]

Prints one finding per line: "section NAME ADDRESS VSIZE RAW RAWSIZE",
"resource TYPE NAME LANGUAGE SIZE", "icon-group COUNT", "icon-entry W H BITS
BYTES ID", "icons-match-file yes|no" (with ICON.ico), "version KEY=VALUE",
"fixed FILEVERSION PRODUCTVERSION", "manifest TEXT", "zip ENTRIES", and a
"problem ..." line for every rule of the PE format the image breaks
(alignment, order, sizes, data directories, checksum, the archive being
unreadable to Python's zipfile). Written from the PE/COFF format alone;
shares nothing with the builder.
"""
import struct
import sys
import zipfile


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def align(value, to):
    return (value + to - 1) // to * to


def checksum(data, at):
    total = 0
    padded = data + (b"\0" if len(data) % 2 else b"")
    for i in range(0, len(padded), 2):
        if i in (at, at + 2):
            continue
        total += u16(padded, i)
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


class Image:
    def __init__(self, data):
        self.data = data
        self.problems = []
        pe = u32(data, 60)
        self.sections_count = u16(data, pe + 6)
        optional_size = u16(data, pe + 20)
        self.optional = pe + 24
        magic = u16(data, self.optional)
        plus = magic == 0x20B
        self.section_alignment = u32(data, self.optional + 32)
        self.file_alignment = u32(data, self.optional + 36)
        self.size_of_image = u32(data, self.optional + 56)
        self.size_of_headers = u32(data, self.optional + 60)
        self.checksum_at = self.optional + 64
        directories = self.optional + (112 if plus else 96)
        count = u32(data, self.optional + (108 if plus else 92))
        self.directories = [(u32(data, directories + 8 * i), u32(data, directories + 8 * i + 4))
                            for i in range(count)]
        table = self.optional + optional_size
        self.sections = []
        for i in range(self.sections_count):
            s = table + 40 * i
            self.sections.append((data[s:s + 8].rstrip(b"\0").decode("latin-1"), u32(data, s + 12),
                                  u32(data, s + 8), u32(data, s + 20), u32(data, s + 16)))

    def check_layout(self):
        fa, sa = self.file_alignment, self.section_alignment
        end_raw, end_address = self.size_of_headers, align(self.size_of_headers, sa)
        for name, address, vsize, raw, raw_size in self.sections:
            if raw % fa or raw_size % fa or address % sa:
                self.problems.append("section %s is not aligned" % name)
            # A section of zero-filled memory only (.bss) has no bytes in the file.
            if (raw_size and raw < end_raw) or address < end_address:
                self.problems.append("section %s overlaps the one before it" % name)
            end_raw, end_address = raw + raw_size if raw_size else end_raw, align(address + max(vsize, 1), sa)
        if self.size_of_image != end_address:
            self.problems.append("SizeOfImage %#x, the sections end at %#x" % (self.size_of_image, end_address))
        certificate, certificate_size = self.directories[4] if len(self.directories) > 4 else (0, 0)
        file_end = certificate + certificate_size if certificate_size else end_raw
        if certificate_size and certificate < end_raw:
            self.problems.append("the certificate table lies inside the sections")
        if len(self.data) != file_end:
            self.problems.append("the file is %d bytes, its parts end at %d" % (len(self.data), file_end))
        for index in (2, 5):
            if index < len(self.directories) and self.directories[index][1]:
                address, size = self.directories[index]
                if not any(a <= address and address + size <= a + v for _, a, v, _, _ in self.sections):
                    self.problems.append("data directory %d is not inside one section" % index)
        stored = u32(self.data, self.checksum_at)
        if stored and stored != checksum(self.data, self.checksum_at):
            self.problems.append("the PE checksum is wrong")

    def at_address(self, address):
        for _, start, vsize, raw, raw_size in self.sections:
            if start <= address < start + max(vsize, raw_size):
                return raw + address - start
        raise ValueError("address %#x is in no section" % address)

    def resources(self):
        address, size = self.directories[2] if len(self.directories) > 2 else (0, 0)
        if not size:
            return []
        base = self.at_address(address)
        found = []

        def key(word):
            if word & 0x80000000:
                at = base + (word & 0x7FFFFFFF)
                return self.data[at + 2:at + 2 + 2 * u16(self.data, at)].decode("utf-16-le")
            return word

        def walk(offset, path):
            at = base + offset
            count = u16(self.data, at + 12) + u16(self.data, at + 14)
            keys = []
            for i in range(count):
                word, target = u32(self.data, at + 16 + 8 * i), u32(self.data, at + 20 + 8 * i)
                keys.append(key(word))
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + [key(word)])
                else:
                    entry = base + target
                    data_at = self.at_address(u32(self.data, entry))
                    found.append((path + [key(word)], self.data[data_at:data_at + u32(self.data, entry + 4)]))
            ordered = [k for k in keys if isinstance(k, str)] + sorted(k for k in keys if isinstance(k, int))
            if keys != ordered:
                self.problems.append("resource directory entries out of order: %r" % keys)
        walk(0, [])
        return found


def version_strings(block):
    """(fixed versions, [(key, value)]) of a version block."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = block.index(b"\0\0", at + 6)
        while (end - at - 6) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[at + 6:end].decode("utf-16-le")
        value_at = align(end + 2, 4)
        value_size = value_length * 2 if kind == 1 else value_length
        children, child = [], align(value_at + value_size, 4)
        while child < at + length:
            children.append(node(child))
            child = align(children[-1][3], 4)
        return key, block[value_at:value_at + value_size], children, at + length

    _, fixed, children, _ = node(0)
    versions = "%d.%d.%d.%d %d.%d.%d.%d" % (u32(fixed, 8) >> 16, u32(fixed, 8) & 0xFFFF, u32(fixed, 12) >> 16,
                                            u32(fixed, 12) & 0xFFFF, u32(fixed, 16) >> 16, u32(fixed, 16) & 0xFFFF,
                                            u32(fixed, 20) >> 16, u32(fixed, 20) & 0xFFFF)
    strings = []
    for key, _, tables, _ in children:
        if key == "StringFileInfo":
            for _, _, entries, _ in tables:
                strings += [(k, v.decode("utf-16-le").rstrip("\0")) for k, v, _, _ in entries]
    return versions, strings


def main():
    with open(sys.argv[1], "rb") as handle:
        data = handle.read()
    image = Image(data)
    image.check_layout()
    for section in image.sections:
        print("section %s %#x %#x %#x %#x" % section)
    resources = image.resources()
    icons = {}
    for (kind, name, language), body in resources:
        print("resource %s %s %s %d" % (kind, name, language, len(body)))
        if kind == 3:
            icons[name] = body
    for (kind, name, language), body in resources:
        if kind == 14:
            count = u16(body, 4)
            print("icon-group %d" % count)
            for i in range(count):
                w, h, _, _, _, bits, size, number = struct.unpack_from("<BBBBHHIH", body, 6 + 14 * i)
                print("icon-entry %d %d %d %d %d" % (w, h, bits, size, number))
                if len(icons.get(number, b"")) != size:
                    image.problems.append("icon %d is not %d bytes" % (number, size))
            if len(sys.argv) > 2:
                with open(sys.argv[2], "rb") as handle:
                    ico = handle.read()
                same = all(ico[u32(ico, 6 + 16 * i + 12):][:u32(ico, 6 + 16 * i + 8)] ==
                           icons.get(u16(body, 6 + 14 * i + 12)) for i in range(count))
                print("icons-match-file %s" % ("yes" if same else "no"))
        elif kind == 16:
            versions, strings = version_strings(body)
            print("fixed %s" % versions)
            for key, value in strings:
                print("version %s=%s" % (key, value))
        elif kind == 24:
            print("manifest %s" % body.decode("utf-8"))
    try:
        with zipfile.ZipFile(sys.argv[1]) as archive:
            if archive.testzip() is not None:
                image.problems.append("zipfile finds a damaged entry")
            print("zip %d" % len(archive.namelist()))
    except zipfile.BadZipFile as error:
        image.problems.append("zipfile: %s" % error)
    for problem in image.problems:
        print("problem " + problem)


if __name__ == "__main__":
    main()
