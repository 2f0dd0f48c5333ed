// The container decode loop over memory streams: containers from xz, lzma_alone, liblzma,
// our container writer and the SDK encoder, with the edge cases of the container rules.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "decode_support.h"
#include "lzma_encode.h"
#include "support/native_files.h"

namespace {

Bytes ReadFixture(const char* name) {
  std::string path = std::string(DECODE_FIXTURES) + "/" + name;
  Bytes out;
  // ADD_FAILURE records the missing file without leaving the function, which an ASSERT could not
  // do here because a value is returned. The caller goes on with whatever was read.
  if (!ReadInto(path.c_str(), &out)) ADD_FAILURE() << "missing fixture " << path;
  return out;
}

// Packs data with tools/lzpack, the writer of the product's containers.
Bytes Lzpack(const Bytes& data, const char* stem) {
  // Each caller needs its own stem, because both work files are named after it and a second call
  // would overwrite them. An input that cannot be opened or a non-zero exit code gives an empty
  // container, which the rows expecting success refuse.
  std::string in = std::string(DECODE_WORK_DIR) + "/" + stem + ".in";
  std::string out = std::string(DECODE_WORK_DIR) + "/" + stem + ".lzma";
  FILE* f = fopen(in.c_str(), "wb");
  if (!f) return Bytes();
  // With no data the file is still created, at zero bytes, so the writer gets a real empty input.
  // The call is skipped because data() of an empty vector may be null.
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  std::string command = std::string(LZPACK_PATH) + " " + in + " " + out;
  if (system(command.c_str()) != 0) return Bytes();
  return ReadAll(out.c_str());
}

// The container is taken by value, so the change edits a copy. Only a lambda without captures
// converts to this function pointer, so a row's numbers have to stand inside the lambda.
Bytes With(Bytes container, void (*change)(Bytes*)) {
  change(&container);
  return container;
}

// n must not exceed the size of bytes, since the end iterator is not checked.
Bytes Prefix(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + n); }

// 65,536 bytes of text, then 5,000 random bytes: the first block comes out of one full input
// block, and the stream plainly goes on after it.
Bytes TextThenNoise() {
  Bytes text = LinesText();
  Bytes out(text.begin(), text.begin() + 65536);
  Bytes noise = RandomBytes(5000, 7);
  out.insert(out.end(), noise.begin(), noise.end());
  return out;
}

// Two copies of the same 5,000 random bytes: the second is one match 5,000 bytes back.
Bytes RepeatedNoise() {
  // Random bytes give the encoder nothing else to match, so the second half hangs on the distance
  // of 5,000: out of reach for a window of 4096, within reach for one of 8192.
  Bytes out = RandomBytes(5000, 3);
  Bytes copy = out;
  out.insert(out.end(), copy.begin(), copy.end());
  return out;
}

Bytes Empty() { return Bytes(); }

// Container and expected output are functions rather than bytes, so fixtures are read and encoders
// run when a row is tested, not while the static table is built. A null expected marks a row whose
// output is not compared, as a failing decode may already have written some.
struct Case {
  // Becomes part of the gtest name, so it has to be unique and made of letters, digits and
  // underscores.
  const char* name;
  Bytes (*container)();
  LzmaDecodeResult status;
  Bytes (*expected)();  // the output of a successful decode
};

const Case kCases[] = {
    // Independent encoders.
    {"xz_unknown_size_with_marker", [] { return ReadFixture("lines.xz.lzma"); }, kLzmaDecodeOk, LinesText},
    {"liblzma_lc1_lp3_pb4_dict4096", [] { return ReadFixture("lines.py.lzma"); }, kLzmaDecodeOk, LinesText},
    {"lzma_alone_stored_size", [] { return ReadFixture("lines.alone.lzma"); }, kLzmaDecodeOk, LinesText},
    {"lzma_alone_marker_unknown_size", [] { return ReadFixture("lines.alone-eos.lzma"); }, kLzmaDecodeOk, LinesText},
    {"stored_size_and_marker_after_last_byte",
     [] { return With(ReadFixture("lines.alone-eos.lzma"), [](Bytes* c) { PutUnpackedSize(c, 150000); }); },
     kLzmaDecodeOk, LinesText},
    {"empty_stored_size_0", [] { return ReadFixture("empty.alone.lzma"); }, kLzmaDecodeOk, Empty},
    {"empty_unknown_size_marker", [] { return ReadFixture("empty.xz.lzma"); }, kLzmaDecodeOk, Empty},
    // Our own container writer.
    {"lzpack_text", [] { return Lzpack(LinesText(), "lines"); }, kLzmaDecodeOk, LinesText},
    {"lzpack_empty", [] { return Lzpack(Bytes(), "empty"); }, kLzmaDecodeOk, Empty},
    {"lzpack_noise_many_input_blocks", [] { return Lzpack(RandomBytes(200000, 1), "noise"); }, kLzmaDecodeOk,
     [] { return RandomBytes(200000, 1); }},
    // Sizes around the block size.
    {"noise_65535", [] { return EncodeContainer(RandomBytes(65535, 2), {}); }, kLzmaDecodeOk,
     [] { return RandomBytes(65535, 2); }},
    {"noise_65536", [] { return EncodeContainer(RandomBytes(65536, 2), {}); }, kLzmaDecodeOk,
     [] { return RandomBytes(65536, 2); }},
    {"noise_65537", [] { return EncodeContainer(RandomBytes(65537, 2), {}); }, kLzmaDecodeOk,
     [] { return RandomBytes(65537, 2); }},
    // Header.
    {"empty_file", [] { return Bytes(); }, kLzmaDecodeEarlyEnd, nullptr},
    {"one_byte", [] { return Prefix(ReadFixture("lines.alone.lzma"), 1); }, kLzmaDecodeEarlyEnd, nullptr},
    {"twelve_bytes", [] { return Prefix(ReadFixture("lines.alone.lzma"), 12); }, kLzmaDecodeEarlyEnd, nullptr},
    {"header_only_unknown_size", [] { return Prefix(ReadFixture("lines.xz.lzma"), 13); }, kLzmaDecodeCorrupt,
     nullptr},
    {"properties_E1", [] { return With(ReadFixture("lines.alone.lzma"), [](Bytes* c) { (*c)[0] = 0xE1; }); },
     kLzmaDecodeUnsupported, nullptr},
    {"properties_FF", [] { return With(ReadFixture("lines.alone.lzma"), [](Bytes* c) { (*c)[0] = 0xFF; }); },
     kLzmaDecodeUnsupported, nullptr},
    {"properties_E0_lc8_lp4_pb4",
     [] {
       // The properties byte is (pb * 5 + lp) * 9 + lc, here (4 * 5 + 4) * 9 + 8 = 224 = 0xE0.
       // That is the largest valid value, so the row with 0xE1 is one past it.
       EncodeOptions o;
       o.lc = 8, o.lp = 4, o.pb = 4;
       Bytes c = EncodeContainer(LinesText(), o);
       // Any other first byte would mean the row tests different properties than its name says;
       // the empty result makes it fail before decoding.
       return (!c.empty() && c[0] == 0xE0) ? c : Bytes();
     },
     kLzmaDecodeOk, LinesText},
    // Dictionary field: below 4096 the window is 4096, no more.
    {"dictionary_0",
     [] { return With(EncodeContainer(Prefix(LinesText(), 4000), {}), [](Bytes* c) { PutDictionarySize(c, 0); }); },
     kLzmaDecodeOk, [] { return Prefix(LinesText(), 4000); }},
    {"dictionary_0_match_beyond_4096",
     [] { return With(EncodeContainer(RepeatedNoise(), {}), [](Bytes* c) { PutDictionarySize(c, 0); }); },
     kLzmaDecodeCorrupt, nullptr},
    {"dictionary_4095_match_beyond_4096",
     [] { return With(EncodeContainer(RepeatedNoise(), {}), [](Bytes* c) { PutDictionarySize(c, 4095); }); },
     kLzmaDecodeCorrupt, nullptr},
    {"dictionary_8192_match_within",
     [] { return With(EncodeContainer(RepeatedNoise(), {}), [](Bytes* c) { PutDictionarySize(c, 8192); }); },
     kLzmaDecodeOk, RepeatedNoise},
    // End of the stream.
    {"unknown_size_without_marker",
     [] { return With(ReadFixture("lines.alone.lzma"), [](Bytes* c) { PutUnpackedSize(c, UINT64_MAX); }); },
     kLzmaDecodeCorrupt, nullptr},
    {"marker_before_stored_size",
     [] { return With(ReadFixture("lines.alone-eos.lzma"), [](Bytes* c) { PutUnpackedSize(c, 150001); }); },
     kLzmaDecodeCorrupt, nullptr},
    {"trailing_bytes_after_clean_end",
     [] {
       // The stored size ends this decode; in the next row, whose size is unknown, only the marker
       // can.
       Bytes c = ReadFixture("lines.alone.lzma");
       Bytes tail = RandomBytes(1000, 9);
       c.insert(c.end(), tail.begin(), tail.end());
       return c;
     },
     kLzmaDecodeOk, LinesText},
    {"trailing_bytes_after_marker_unknown_size",
     [] {
       Bytes c = ReadFixture("lines.xz.lzma");
       Bytes tail = RandomBytes(1000, 9);
       c.insert(c.end(), tail.begin(), tail.end());
       return c;
     },
     kLzmaDecodeOk, LinesText},
    {"cut_short_stored_size",
     [] {
       // The header is whole, so running out of stream counts as corrupt; the early-end status
       // belongs to inputs shorter than the 13 header bytes.
       Bytes c = ReadFixture("lines.alone.lzma");
       return Prefix(c, c.size() - 10);
     },
     kLzmaDecodeCorrupt, nullptr},
    {"cut_short_many_blocks",
     [] {
       // Noise does not compress, so the container is longer than 140,000 bytes. After the header
       // 139,987 remain: two full blocks of 65,536 and 8,915 bytes of a third, so the input runs
       // out in a later block.
       Bytes c = EncodeContainer(RandomBytes(200000, 4), {});
       return Prefix(c, 140000);
     },
     kLzmaDecodeCorrupt, nullptr},
    {"cut_short_unknown_size",
     [] {
       // With no stored size the marker is the only valid end, and these last bytes are needed to
       // decode it.
       Bytes c = ReadFixture("lines.xz.lzma");
       return Prefix(c, c.size() - 3);
     },
     kLzmaDecodeCorrupt, nullptr},
    {"first_stream_byte_not_zero", [] { return With(ReadFixture("lines.alone.lzma"), [](Bytes* c) { (*c)[13] = 0x80; }); },
     kLzmaDecodeCorrupt, nullptr},
    {"corrupt_middle",
     [] {
       return With(ReadFixture("lines.alone.lzma"), [](Bytes* c) {
         // Offsets 600 to 639 lie well past the 13-byte header, so the header is accepted and the
         // damage is met in the stream.
         for (size_t i = 600; i < 640; ++i) (*c)[i] = 0xFF;
       });
     },
     kLzmaDecodeCorrupt, nullptr},
    // Run mode and finish-at-end mode: a stream that goes on past the stored size is accepted
    // when exactly one block remains (run mode), refused when less remains (finish-at-end).
    {"stored_65536_of_longer_stream_run_mode",
     [] { return With(EncodeContainer(TextThenNoise(), {}), [](Bytes* c) { PutUnpackedSize(c, 65536); }); },
     kLzmaDecodeOk, [] { return Prefix(TextThenNoise(), 65536); }},
    {"stored_65535_of_longer_stream_finish_mode",
     [] { return With(EncodeContainer(TextThenNoise(), {}), [](Bytes* c) { PutUnpackedSize(c, 65535); }); },
     kLzmaDecodeCorrupt, nullptr},
    {"stored_65537_of_longer_stream_finish_mode",
     [] { return With(EncodeContainer(TextThenNoise(), {}), [](Bytes* c) { PutUnpackedSize(c, 65537); }); },
     kLzmaDecodeCorrupt, nullptr},
    {"stored_131072_of_longer_text_run_mode",
     [] { return With(EncodeContainer(LinesText(), {}), [](Bytes* c) { PutUnpackedSize(c, 131072); }); },
     kLzmaDecodeOk, [] { return Prefix(LinesText(), 131072); }},
};

// gtest finds this by argument-dependent lookup and prints the row's name in failures instead of
// the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ContainerTable : public ::testing::TestWithParam<Case> {};

TEST_P(ContainerTable, DecodesAsTheRulesSay) {
  const Case& c = GetParam();
  Bytes container = c.container();
  // Stops a row whose fixture, encoder or writer failed before it looks like a decoder fault.
  // Failing rows are exempt, because an empty container is itself one of their inputs.
  if (c.status == kLzmaDecodeOk) {
    ASSERT_FALSE(container.empty());
  }
  MemoryInput in;
  in.data = &container;
  MemoryOutput out;
  EXPECT_EQ(DecodeMemory(&in, &out), c.status);
  if (c.expected) {
    Bytes expected = c.expected();
    // The sizes are compared first for a readable message, and the bytes through a plain bool, so
    // a mismatch does not print the whole buffers.
    ASSERT_EQ(out.bytes.size(), expected.size());
    EXPECT_TRUE(out.bytes == expected);
  }
}

// What the buffer decode's progress was handed, in order.
struct Produced {
  Bytes bytes;
  size_t calls = 0;
  size_t stopAfter = SIZE_MAX;  // calls allowed before it stops the decode
  size_t largest = 0;
};

bool TakeProduced(void* context, const unsigned char* bytes, size_t size) {
  Produced* produced = static_cast<Produced*>(context);
  if (produced->calls == produced->stopAfter) return false;
  ++produced->calls;
  if (size > produced->largest) produced->largest = size;
  produced->bytes.insert(produced->bytes.end(), bytes, bytes + size);
  return true;
}

// The same table decoded into one buffer of the stored size: the same result and bytes as the
// stream's loop, and everything produced handed on, in order, in pieces of at most a block.
TEST_P(ContainerTable, DecodesIntoOneBufferAlike) {
  const Case& c = GetParam();
  Bytes container = c.container();
  unsigned long long stored = 0;
  if (!LzmaStoredSize(container.data(), container.size(), &stored)) {
    EXPECT_TRUE(container.size() < kLzmaHeaderSize || container[5] == 0xFF) << "a stored size was missed";
    return;  // such containers are decoded as streams only
  }
  Bytes out(static_cast<size_t>(stored) + 1, 0xA5);  // one byte more, which must stay untouched
  Produced produced;
  EXPECT_EQ(DecodeLzmaBuffer(container.data(), container.size(), out.data(), static_cast<size_t>(stored),
                             {TakeProduced, &produced}),
            c.status);
  EXPECT_EQ(out.back(), 0xA5) << "written past the stored size";
  EXPECT_LE(produced.bytes.size(), static_cast<size_t>(stored));
  EXPECT_TRUE(std::equal(produced.bytes.begin(), produced.bytes.end(), out.begin())) << "handed on other bytes";
  EXPECT_LE(produced.largest, kLzmaBlockSize) << "a piece larger than a block";
  if (c.expected) {
    Bytes expected = c.expected();
    ASSERT_EQ(produced.bytes.size(), expected.size());
    EXPECT_TRUE(produced.bytes == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, ContainerTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The same containers served one byte per read, so header and blocks arrive in pieces.
TEST(DecodeLoop, ReadsServedInPiecesGiveTheSameResult) {
  const Bytes noise = RandomBytes(140000, 5);
  const Bytes containers[] = {ReadFixture("lines.xz.lzma"), ReadFixture("lines.alone.lzma"),
                              EncodeContainer(noise, {})};
  const Bytes expected[] = {LinesText(), LinesText(), noise};
  for (size_t i = 0; i < 3; ++i) {
    // One byte splits everything, 7 does not divide the 13-byte header, and 65535 is one short of
    // a block, so a full block takes a second read.
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{65535}}) {
      SCOPED_TRACE(testing::Message() << "container " << i << ", chunk " << chunk);
      MemoryInput in;
      in.data = &containers[i];
      in.chunk = chunk;
      MemoryOutput out;
      EXPECT_EQ(DecodeMemory(&in, &out), kLzmaDecodeOk);
      EXPECT_TRUE(out.bytes == expected[i]);
    }
  }
}

TEST(DecodeLoop, ReadErrorInHeaderOrBlockFails) {
  const Bytes container = EncodeContainer(RandomBytes(200000, 6), {});
  // The failures fall on the first header byte, inside the header, on the first stream byte, and
  // 100 bytes into the second input block. Each must be reported as a read error, not as an early
  // end or a corrupt stream.
  for (size_t failAt : {size_t{0}, size_t{5}, size_t{13}, size_t{13 + 65536 + 100}}) {
    SCOPED_TRACE(failAt);
    MemoryInput in;
    in.data = &container;
    in.failAt = failAt;
    MemoryOutput out;
    EXPECT_EQ(DecodeMemory(&in, &out), kLzmaDecodeReadError);
  }
}

// A disk that fills up: the output stores fewer bytes than the decoder produced.
TEST(DecodeLoop, ShortWriteFails) {
  const Bytes container = ReadFixture("lines.alone.lzma");
  // The text is 150,000 bytes: nothing fits, the first block fits in part, exactly one block fits
  // and the next fails, and the last write is a single byte short.
  for (size_t capacity : {size_t{0}, size_t{1000}, size_t{65536}, size_t{149999}}) {
    SCOPED_TRACE(capacity);
    MemoryInput in;
    in.data = &container;
    MemoryOutput out;
    out.capacity = capacity;
    EXPECT_EQ(DecodeMemory(&in, &out), kLzmaDecodeWriteError);
  }
}

// Once the stored size has been produced nothing more is read, whatever follows.
TEST(DecodeLoop, NothingIsReadAfterTheStoredSize) {
  struct Row {
    Bytes container;
    size_t blocks;  // input blocks the stream itself spans
  };
  Bytes small = ReadFixture("lines.alone.lzma");
  Bytes large = EncodeContainer(RandomBytes(200000, 8), {});
  // The division rounds up: a stream of 200,000 bytes gives (200,000 + 65,535) / 65,536 = 4
  // blocks. The small stream fits in one.
  Row rows[] = {{small, 1}, {large, (large.size() - kLzmaHeaderSize + kLzmaBlockSize - 1) / kLzmaBlockSize}};
  for (Row& row : rows) {
    // Three blocks of garbage are enough to fill the stream's last block and still leave bytes
    // that a needless further read would pick up.
    Bytes garbage = RandomBytes(3 * kLzmaBlockSize, 10);
    Bytes file = row.container;
    file.insert(file.end(), garbage.begin(), garbage.end());
    MemoryInput in;
    in.data = &file;
    MemoryOutput out;
    EXPECT_EQ(DecodeMemory(&in, &out), kLzmaDecodeOk);
    // Input is taken in whole blocks, so the last one includes garbage behind the stream. For the
    // small container that makes 13 + 65,536 = 65,549 bytes, and one more read would raise the
    // count.
    EXPECT_EQ(in.served, kLzmaHeaderSize + row.blocks * kLzmaBlockSize);
  }
}

// The buffer decode's header, its stop by the progress and a size that is not the stored one.
TEST(BufferDecode, RefusesWhatItCannotDecodeAndStopsWhenTold) {
  const Bytes container = EncodeContainer(RandomBytes(200000, 11), {});
  unsigned long long stored = 0;
  ASSERT_TRUE(LzmaStoredSize(container.data(), container.size(), &stored));
  EXPECT_EQ(stored, 200000u);
  EXPECT_FALSE(LzmaStoredSize(container.data(), 12, &stored));
  Bytes out(200000);
  Produced produced;
  EXPECT_EQ(DecodeLzmaBuffer(container.data(), 12, out.data(), out.size(), {TakeProduced, &produced}),
            kLzmaDecodeEarlyEnd);
  EXPECT_EQ(DecodeLzmaBuffer(container.data(), container.size(), out.data(), out.size() - 1, {TakeProduced, &produced}),
            kLzmaDecodeUnsupported);
  Bytes wrongProperties = container;
  wrongProperties[0] = 0xE1;
  EXPECT_EQ(DecodeLzmaBuffer(wrongProperties.data(), wrongProperties.size(), out.data(), out.size(),
                             {TakeProduced, &produced}),
            kLzmaDecodeUnsupported);
  EXPECT_EQ(produced.calls, 0u);
  produced.stopAfter = 1;
  EXPECT_EQ(DecodeLzmaBuffer(container.data(), container.size(), out.data(), out.size(), {TakeProduced, &produced}),
            kLzmaDecodeWriteError);
  // One run taken, at most a block (what the first block of input gave), and none after it.
  EXPECT_EQ(produced.calls, 1u);
  EXPECT_GT(produced.bytes.size(), 0u);
  EXPECT_LE(produced.bytes.size(), kLzmaBlockSize);
}

}  // namespace
