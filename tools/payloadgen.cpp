// payloadgen: deterministic stand-ins for the sample payload's large binary files, so that the
// repository need not carry megabytes of binary.
//
//   payloadgen help <output> <size> <seed>     a compiled-help-like file that compresses poorly
//   payloadgen driver <output> <size> <seed>   a driver-like file: tables and code-like noise
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "whole_file.h"

namespace {

// xorshift64*: the same bytes on every build machine.
struct Rng {
  uint64_t s;
  uint32_t Next() {
    s ^= s >> 12;
    s ^= s << 25;
    s ^= s >> 27;
    return static_cast<uint32_t>((s * 0x2545F4914F6CDD1DULL) >> 32);
  }
};

void PutText(std::vector<unsigned char>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
}

std::vector<unsigned char> MakeHelp(size_t size, Rng* rng) {
  std::vector<unsigned char> out;
  out.reserve(size);
  PutText(&out, "ITSF");  // looks like what it stands in for
  const char* topics[] = {"Protecting a drive", "Unlocking a drive", "Formatting", "Settings",
                          "Troubleshooting", "Password rules", "Service setup"};
  size_t topic = 0;
  while (out.size() < size) {
    // Mostly compressed-looking content, with a short readable topic index now and then.
    if (rng->Next() % 64 == 0) {
      PutText(&out, std::string("/html/") + topics[topic++ % 7] + ".htm");
    } else {
      uint32_t v = rng->Next();
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
  }
  out.resize(size);
  return out;
}

std::vector<unsigned char> MakeDriver(size_t size, Rng* rng) {
  std::vector<unsigned char> out;
  out.reserve(size);
  PutText(&out, "MZ");
  while (out.size() < size) {
    uint32_t pick = rng->Next() % 4;
    if (pick == 0) {
      for (int i = 0; i < 16; ++i) out.push_back(static_cast<unsigned char>(rng->Next()));
    } else if (pick == 1) {
      for (int i = 0; i < 16; ++i) out.push_back(0);
    } else {
      uint32_t op = rng->Next() % 32;
      const unsigned char code[] = {0x55, 0x8B, 0xEC, static_cast<unsigned char>(0x80 + op), 0x5D, 0xC3};
      out.insert(out.end(), code, code + sizeof code);
    }
  }
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: payloadgen help|driver <output> <size> <seed>\n");
    return 2;
  }
  size_t size = std::strtoul(argv[3], nullptr, 10);
  Rng rng{std::strtoull(argv[4], nullptr, 10) * 0x9E3779B97F4A7C15ULL + 1};
  std::vector<unsigned char> bytes;
  if (std::strcmp(argv[1], "help") == 0) {
    bytes = MakeHelp(size, &rng);
  } else if (std::strcmp(argv[1], "driver") == 0) {
    bytes = MakeDriver(size, &rng);
  } else {
    std::fprintf(stderr, "payloadgen: unknown kind %s\n", argv[1]);
    return 2;
  }
  if (!WriteWhole(argv[2], bytes)) {
    std::fprintf(stderr, "payloadgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
