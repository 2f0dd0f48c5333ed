#!/usr/bin/env python3
"""Decodes the payload as a built setup program carries it, for the end-to-end tree check.

    python3 decode-payload.py Quillon_Setup.exe OUTPUT_FOLDER

Every resource of the type "MODULE" (found as scripts/list-resources.py finds resources) is an
LZMA container; liblzma (Python's lzma module) decodes it, independently of the program's own
decoder, into OUTPUT_FOLDER/<resource name>.<language>, e.g. LOCKMERE.1041 or README.RTF.1033.
A stamp file "decoded" lists what was written.
"""
import lzma
import os
import runpy
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The resource walk of scripts/list-resources.py: its functions, without running its listing.
LISTING = runpy.run_path(os.path.join(HERE, "..", "..", "scripts", "list-resources.py"))
sections, entries = LISTING["sections"], LISTING["entries"]


def modules(image):
    """(name, language, bytes) of every MODULE resource."""
    rsrc = next((s for s in sections(image) if s[0] == ".rsrc"), None)
    if rsrc is None:
        raise SystemExit("no .rsrc section")
    _, vaddr, _, raw, _ = rsrc
    for rtype, t in entries(image, raw, 0):
        if rtype != "MODULE":
            continue
        for name, n in entries(image, raw, t & 0x7FFFFFFF):
            for lang, leaf in entries(image, raw, n & 0x7FFFFFFF):
                data_rva, size = struct.unpack_from("<II", image, raw + leaf)
                yield str(name), lang, image[raw + data_rva - vaddr:raw + data_rva - vaddr + size]


def main(exe, out):
    image = open(exe, "rb").read()
    os.makedirs(out, exist_ok=True)
    written = []
    for name, lang, container in modules(image):
        decoder = lzma.LZMADecompressor(format=lzma.FORMAT_ALONE)
        data = decoder.decompress(container)
        if not decoder.eof or decoder.unused_data:
            raise SystemExit("%s.%d: the container does not end where its stream does" % (name, lang))
        target = "%s.%d" % (name, lang)
        with open(os.path.join(out, target), "wb") as f:
            f.write(data)
        written.append("%s %d" % (target, len(data)))
    if not written:
        raise SystemExit("no MODULE resources in " + exe)
    with open(os.path.join(out, "decoded"), "w") as f:
        f.write("\n".join(sorted(written)) + "\n")
    print("decoded %d payload resources into %s" % (len(written), out))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
