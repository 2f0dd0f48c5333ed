"""Checks that every section of a PE program that has bytes in the file starts on a page
boundary there, as in memory: Wine then maps the section from the file, page by page as it is
read, instead of reading it whole into private memory when the program starts (for the setup
program, 6 MB of payload resources).
"""
import struct
import sys

PAGE = 4096


def misaligned_sections(path):
    data = open(path, "rb").read()
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        return ["not a PE program"]
    sections, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    problems = []
    for i in range(sections):
        entry = table + 40 * i
        name = data[entry:entry + 8].rstrip(b"\0").decode("ascii", "replace")
        raw_size, raw_offset = struct.unpack_from("<II", data, entry + 16)
        if raw_size and raw_offset % PAGE:
            problems.append("%s at file offset 0x%x" % (name, raw_offset))
    return problems


if __name__ == "__main__":
    problems = misaligned_sections(sys.argv[1])
    for p in problems:
        print("not on a page boundary: " + p)
    sys.exit(1 if problems else 0)
