// Benchmark under Wine of the staging-like decode: every container of a folder written to a
// staged file and decoded in place (DecompressFileInPlace), against one in-memory LzmaDecode
// call per container, interleaved; and what the digest check of each decoded file adds: as
// staging takes it (hashed on the way to the file, on the hashing thread), and, for comparison,
// by reading each decoded file again.
//
//   wine bench_decode_wine.exe <packed folder> [rounds]    times and ratios
//   wine bench_decode_wine.exe peak <container>            memory rise of one in-place decode
#include <windows.h>
#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <string>
#include <vector>

#include "in_memory_decode.h"
#include "payload/decompress.h"
#include "payload/digest_thread.h"
#include "payload/lzma_decode.h"
#include "payload/payload_digest.h"
#include "support/files.h"

namespace {

// The staging folder of the benchmark's decodes, and the hashing thread staging would own.
wchar_t g_BenchStaging[kPathCapacity];
DigestThread g_Hashing;

double Now() {
  static LARGE_INTEGER frequency;
  if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency.QuadPart;
}

// The decode loop alone, file to file, without the temporary name and the copy back.
bool DecodeFileToFile(const std::wstring& src, const std::wstring& dst) {
  HANDLE in = CreateFileW(src.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE out = CreateFileW(dst.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && DecodeLzmaFile(in, out) == kLzmaDecodeOk;
  CloseHandle(in);
  CloseHandle(out);
  DeleteFileW(dst.c_str());
  return ok;
}

bool MakeStagingFolder() {
  wchar_t temp[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, temp)) return false;
  swprintf(g_BenchStaging, kPathCapacity, L"%sbench_decode_%lu", temp, GetCurrentProcessId());
  return CreateDirectoryW(g_BenchStaging, nullptr) != 0;
}

PROCESS_MEMORY_COUNTERS Memory() {
  PROCESS_MEMORY_COUNTERS m = {};
  m.cb = sizeof m;
  GetProcessMemoryInfo(GetCurrentProcess(), &m, sizeof m);
  return m;
}

int Peak(const wchar_t* container) {
  // Copied, not loaded, so that the baseline holds nothing of the container.
  if (!MakeStagingFolder()) return 1;
  std::wstring staged = std::wstring(g_BenchStaging) + L"\\staged.bin";
  if (!CopyFileW(container, staged.c_str(), FALSE)) return 1;
  PROCESS_MEMORY_COUNTERS before = Memory();
  int ok = DecompressFileInPlace(g_BenchStaging, staged.c_str(), staged.c_str()).decoded ? 1 : 0;
  PROCESS_MEMORY_COUNTERS after = Memory();
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExW(staged.c_str(), GetFileExInfoStandard, &data);
  DeleteFileW(staged.c_str());
  RemoveDirectoryW(g_BenchStaging);
  printf("%ls: decoded %lu bytes (%s)\n", container, data.nFileSizeLow, ok ? "ok" : "FAILED");
  printf("  peak working set %lu KiB before, %lu KiB after, rise %ld KiB\n",
         static_cast<unsigned long>(before.PeakWorkingSetSize / 1024),
         static_cast<unsigned long>(after.PeakWorkingSetSize / 1024),
         static_cast<long>((after.PeakWorkingSetSize - before.PeakWorkingSetSize) / 1024));
  printf("  peak commit %lu KiB before, %lu KiB after, rise %ld KiB\n",
         static_cast<unsigned long>(before.PeakPagefileUsage / 1024),
         static_cast<unsigned long>(after.PeakPagefileUsage / 1024),
         static_cast<long>((after.PeakPagefileUsage - before.PeakPagefileUsage) / 1024));
  return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"peak") == 0) return Peak(argv[2]);
  if (argc < 2) {
    fprintf(stderr, "usage: bench_decode_wine <packed folder> [rounds] | peak <container>\n");
    return 2;
  }
  const std::wstring folder = argv[1];
  const int rounds = argc > 2 ? _wtoi(argv[2]) : 10;
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"\\*.lzma").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do names.push_back(found.cFileName);
    while (FindNextFileW(h, &found));
    FindClose(h);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::vector<unsigned char>> containers;
  size_t packedTotal = 0;
  for (const std::wstring& n : names) {
    containers.push_back(ReadAll(folder + L"\\" + n));
    packedTotal += containers.back().size();
  }
  if (!MakeStagingFolder()) return 1;

  std::vector<double> writeDecode, decodeOnly, loopOnly, memory, hashing, withDigest;
  for (int r = 0; r < rounds; ++r) {
    double w = 0, d = 0, l = 0, m = 0, h = 0, g = 0;
    double s0 = Now();
    StartDigestThread(&g_Hashing);  // as staging starts it, once for all the files
    g += Now() - s0;
    for (size_t i = 0; i < names.size(); ++i) {
      std::wstring staged = std::wstring(g_BenchStaging) + L"\\" + names[i];
      double t0 = Now();
      if (!WriteAll(staged, containers[i])) return 1;  // one write, as staging writes a resource
      double t1 = Now();
      if (!DecompressFileInPlace(g_BenchStaging, staged.c_str(), staged.c_str()).decoded) return fprintf(stderr, "%ls failed\n", names[i].c_str()), 1;
      double t2 = Now();
      unsigned char digest[kDigestSize];
      if (!HashFile(staged.c_str(), digest)) return fprintf(stderr, "%ls not hashed\n", names[i].c_str()), 1;
      double t3 = Now();
      size_t decoded = 0;
      if (!DecodeInMemory(containers[i], &decoded)) return 1;
      double t4 = Now();
      if (!WriteAll(staged, containers[i])) return 1;
      double t5 = Now();
      if (!DecodeFileToFile(staged, staged + L".out")) return 1;
      double t6 = Now();
      // Staging's way: write, decode in place with the digest taken on the way.
      if (!WriteAll(staged, containers[i])) return 1;
      DecodeResult decode = DecompressFileInPlace(g_BenchStaging, staged.c_str(), staged.c_str(), &g_Hashing);
      const DecodedDigest& taken = decode.digest;
      if (!decode.decoded || !taken.computed) {
        return fprintf(stderr, "%ls failed with its digest\n", names[i].c_str()), 1;
      }
      double t7 = Now();
      // Both ways of hashing must agree, or the figures compare nothing.
      if (memcmp(taken.bytes, digest, kDigestSize) != 0) return fprintf(stderr, "%ls: digests differ\n", names[i].c_str()), 1;
      g += t7 - t6;
      DeleteFileW(staged.c_str());
      w += t2 - t0;
      d += t2 - t1;
      h += t3 - t2;
      m += t4 - t3;
      l += t6 - t5;
    }
    double s1 = Now();
    StopDigestThread(&g_Hashing);
    g += Now() - s1;
    withDigest.push_back(g);
    hashing.push_back(h);
    loopOnly.push_back(l);
    writeDecode.push_back(w);
    decodeOnly.push_back(d);
    memory.push_back(m);
  }
  RemoveDirectoryW(g_BenchStaging);
  const std::vector<double> writeDecodeByRound = writeDecode;
  std::sort(writeDecode.begin(), writeDecode.end());
  std::sort(decodeOnly.begin(), decodeOnly.end());
  std::sort(memory.begin(), memory.end());
  std::sort(loopOnly.begin(), loopOnly.end());
  std::sort(hashing.begin(), hashing.end());
  std::vector<double> sortedWithDigest = withDigest;
  std::sort(sortedWithDigest.begin(), sortedWithDigest.end());
  const int mid = rounds / 2;
  printf("%u containers, %u bytes packed, %d rounds interleaved\n", static_cast<unsigned>(names.size()),
         static_cast<unsigned>(packedTotal), rounds);
  printf("write + in-place decode: median %.2f ms (min %.2f)\n", writeDecode[mid] * 1e3, writeDecode[0] * 1e3);
  printf("in-place decode only:    median %.2f ms (min %.2f)\n", decodeOnly[mid] * 1e3, decodeOnly[0] * 1e3);
  printf("decode loop file to file: median %.2f ms (min %.2f)\n", loopOnly[mid] * 1e3, loopOnly[0] * 1e3);
  printf("in-memory decode:        median %.2f ms (min %.2f)\n", memory[mid] * 1e3, memory[0] * 1e3);
  printf("digest of the decoded files read again: median %.2f ms (min %.2f)\n", hashing[mid] * 1e3, hashing[0] * 1e3);
  printf("write + in-place decode with the digest on the way: median %.2f ms (min %.2f)\n",
         sortedWithDigest[mid] * 1e3, sortedWithDigest[0] * 1e3);
  printf("ratio staging (write + decode) / in-memory: %.3f (medians)\n", writeDecode[mid] / memory[mid]);
  printf("digest read again / staging (write + decode): %.3f (medians)\n", hashing[mid] / writeDecode[mid]);
  // The share of the digest in staging's wall-clock time, as staging takes it: what the run with
  // the digest takes beyond the run without it, round by round.
  std::vector<double> shares;
  for (int r = 0; r < rounds; ++r) shares.push_back((withDigest[r] - writeDecodeByRound[r]) / withDigest[r]);
  std::sort(shares.begin(), shares.end());
  printf("digest on the way / staging with it:         %.3f (median of rounds; %.3f to %.3f); %.3f (medians)\n",
         shares[mid], shares.front(), shares.back(),
         (sortedWithDigest[mid] - writeDecode[mid]) / sortedWithDigest[mid]);
  printf("ratio in-place decode / in-memory:          %.3f (medians)\n", decodeOnly[mid] / memory[mid]);
  printf("ratio decode loop file to file / in-memory: %.3f (medians)\n", loopOnly[mid] / memory[mid]);
  return 0;
}
