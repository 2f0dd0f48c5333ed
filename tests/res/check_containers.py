"""Checks every packed payload container against the file it was made from, with liblzma
(Python's lzma module) as the independent decoder:

- the header: properties 5D, dictionary 16 MiB, the unpacked size stored;
- the LZMA_Alone decoder yields exactly the input and nothing follows the stream;
- the stream has no end marker: a raw LZMA1 decoder, which knows no size and stops only at
  an end marker, does not find one right after the input's last byte (without a marker it
  reads on into the range coder's final bytes and may decode a few bytes of noise).
"""
import lzma
import os
import struct
import sys

def table_rows(path):
    """The words of every row of one of the build's tables."""
    rows = []
    for line in open(path, encoding="utf-8"):
        words = line.split()
        if words and not words[0].startswith("#"):
            rows.append(words)
    return rows


def read_languages(languages_path):
    """(identifier, folder) of every interface language of res/languages.list, in its order."""
    return [(words[0], words[3]) for words in table_rows(languages_path)]


def read_rows(list_path, languages):
    """(resource name, file name, has variants) of every row of payload/payload.list: a row has a
    variant in each interface language when its languages are every language of the table."""
    every = ",".join(language for language, _ in languages)
    return [(words[0], words[1], len(languages) > 1 and words[2] == every) for words in table_rows(list_path)]


def check(container_path, original_path):
    data = open(container_path, "rb").read()
    original = open(original_path, "rb").read()
    problems = []
    if data[:5] != bytes([0x5D, 0x00, 0x00, 0x00, 0x01]):
        problems.append("properties/dictionary %s" % data[:5].hex())
    (size,) = struct.unpack_from("<Q", data, 5)
    if size != len(original):
        problems.append("stored size %d, file has %d" % (size, len(original)))
    dec = lzma.LZMADecompressor(format=lzma.FORMAT_ALONE)
    out = dec.decompress(data)
    if out != original:
        problems.append("decodes to %d different bytes" % len(out))
    if not dec.eof or dec.unused_data:
        problems.append("stream end: eof=%s, %d bytes after it" % (dec.eof, len(dec.unused_data)))
    raw = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=[
        {"id": lzma.FILTER_LZMA1, "lc": 3, "lp": 0, "pb": 2, "dict_size": 1 << 24}])
    raw_out = raw.decompress(data[13:])
    if not raw_out.startswith(original):
        problems.append("raw LZMA1 decode differs from the input")
    elif raw.eof and len(raw_out) == len(original):
        problems.append("end marker after the last byte")
    return problems, len(original), len(data)


def main():
    list_path, languages_path, source_dir, packed_dir = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    failures = 0
    total_in = total_out = count = 0
    languages = read_languages(languages_path)
    rows = read_rows(list_path, languages)
    for resname, filename, both in rows:
        stored = resname.upper()
        pairs = ([(os.path.join(packed_dir, "%s.%s.lzma" % (stored, lang)),
                   os.path.join(source_dir, folder, filename)) for lang, folder in languages]
                 if both else [(os.path.join(packed_dir, stored + ".lzma"), os.path.join(source_dir, filename))])
        for container, original in pairs:
            problems, n_in, n_out = check(container, original)
            count += 1
            total_in += n_in
            total_out += n_out
            status = "ok" if not problems else "FAILED: " + "; ".join(problems)
            print("%-32s %9d -> %9d  %s" % (os.path.basename(container), n_in, n_out, status))
            failures += bool(problems)
    print("%d containers, %d bytes decoded, %d bytes packed" % (count, total_in, total_out))
    print("%d passed, %d failed" % (count - failures, failures))
    expected = sum(len(languages) if both else 1 for _, _, both in rows)
    return 1 if failures or count != expected or not rows else 0


if __name__ == "__main__":
    sys.exit(main())
