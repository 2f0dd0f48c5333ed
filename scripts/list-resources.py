#!/usr/bin/env python3
"""Lists every resource of a PE file: type, name, language, size and SHA-256 of its bytes.

    python3 scripts/list-resources.py Quillon_Setup.exe

Two builds carry the same resources when their listings are the same (diff them).
"""
import hashlib
import struct
import sys

TYPES = {1: "CURSOR", 2: "BITMAP", 3: "ICON", 4: "MENU", 5: "DIALOG", 6: "STRING", 9: "ACCELERATOR",
         10: "RCDATA", 12: "GROUP_CURSOR", 14: "GROUP_ICON", 16: "VERSION", 24: "MANIFEST"}


def sections(image):
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("not a PE file")
    count, optional_size = struct.unpack_from("<H12xH", image, pe + 6)
    table = pe + 24 + optional_size
    for i in range(count):
        name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", image, table + 40 * i)
        yield name.rstrip(b"\0").decode(), vaddr, vsize, raw, rsize


def entry_name(image, base, value):
    if value & 0x80000000:
        offset = base + (value & 0x7FFFFFFF)
        length = struct.unpack_from("<H", image, offset)[0]
        return image[offset + 2:offset + 2 + 2 * length].decode("utf-16-le")
    return value


def entries(image, base, offset):
    named, ids = struct.unpack_from("<12xHH", image, base + offset)
    for i in range(named + ids):
        name, target = struct.unpack_from("<II", image, base + offset + 16 + 8 * i)
        yield entry_name(image, base, name), target


def main(path):
    image = open(path, "rb").read()
    rsrc = next((s for s in sections(image) if s[0] == ".rsrc"), None)
    if rsrc is None:
        raise SystemExit("no .rsrc section")
    _, vaddr, _, raw, _ = rsrc
    rows = []
    for rtype, t in entries(image, raw, 0):
        for name, n in entries(image, raw, t & 0x7FFFFFFF):
            for lang, leaf in entries(image, raw, n & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", image, raw + leaf)
                data = image[raw + data_rva - vaddr:raw + data_rva - vaddr + size]
                kind = TYPES.get(rtype, rtype)
                rows.append((str(kind), str(name), lang, size, hashlib.sha256(data).hexdigest()))
    for row in sorted(rows):
        print("%-10s %-24s %5d %9d %s" % row)


if __name__ == "__main__":
    main(sys.argv[1])
