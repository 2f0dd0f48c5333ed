// Native benchmark of the container decode: the program's file-to-file loop against one
// in-memory LzmaDecode call per container, interleaved, over every container of a folder.
//
//   bench_decode_native <packed folder> [rounds]    times and the ratio
//   bench_decode_native peak <container>            resident-memory rise of one decode
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "in_memory_decode.h"
#include "payload/lzma_decode.h"
#include "support/native_files.h"

namespace {

// Gives seconds on the monotonic clock. Its zero point is arbitrary, so only the difference of two
// calls means anything, and setting the system's time does not disturb a measurement.
double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// The read callback of LzmaStreams. A short count is no failure: at the end of the file *got falls
// below size, down to 0, and the result stays true. Only a stream error gives false.
bool ReadFileBytes(void* input, unsigned char* buffer, size_t size, size_t* got) {
  FILE* f = static_cast<FILE*>(input);
  *got = fread(buffer, 1, size, f);
  return !ferror(f);
}

// Returns the count fwrite took; a count below size means the write failed.
size_t WriteFileBytes(void* output, const unsigned char* buffer, size_t size) {
  return fwrite(buffer, 1, size, static_cast<FILE*>(output));
}

// The program's way: container file in, decoded file out, 65,536-byte blocks.
bool DecodeFileToFile(const std::string& container, const std::string& out) {
  FILE* in = fopen(container.c_str(), "rb");
  FILE* o = fopen(out.c_str(), "wb");
  bool ok = in && o;
  if (ok) {
    LzmaStreams streams = {ReadFileBytes, in, WriteFileBytes, o};
    ok = DecodeLzmaStream(streams) == kLzmaDecodeOk;
  }
  if (in) fclose(in);
  // fclose writes out what stdio still buffers, so a full disk may show only here. It stands
  // before ok in the condition so that the file is closed after a failed decode too.
  if (o) ok = fclose(o) == 0 && ok;
  return ok;
}

std::string ScratchFile(const char* name) {
  const char* dir = getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/" + name;
}

// A high-water mark of the whole process, which never falls; Linux reports it in KiB.
long MaxRssKiB() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Only the decode runs between the two readings. Because they are peaks, the rise shows just what
// the decode needed beyond the earlier maximum, so this mode handles one container per process.
int Peak(const char* container) {
  const std::string out = ScratchFile("bench_decode_peak.out");
  long before = MaxRssKiB();
  bool ok = DecodeFileToFile(container, out);
  long after = MaxRssKiB();
  FILE* f = fopen(out.c_str(), "rb");
  long size = 0;
  if (f) {
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fclose(f);
  }
  remove(out.c_str());
  printf("%s: decoded %ld bytes, peak resident %ld KiB before, %ld KiB after, rise %ld KiB (%s)\n", container,
         size, before, after, after - before, ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "peak") == 0) return Peak(argv[2]);
  if (argc < 2) {
    fprintf(stderr, "usage: bench_decode_native <packed folder> [rounds] | peak <container>\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int rounds = argc > 2 ? atoi(argv[2]) : 10;
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The length test keeps size() - 5 from wrapping round and leaves out a file named just
      // ".lzma".
      if (n.size() > 5 && n.compare(n.size() - 5, 5, ".lzma") == 0) names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::vector<unsigned char>> containers;
  // Loaded before the clock starts, so the in-memory times contain no file reading.
  for (const std::string& n : names) containers.push_back(ReadAll((folder + "/" + n).c_str()));
  const std::string out = ScratchFile("bench_decode.out");

  std::vector<double> fileRounds, memoryRounds;
  size_t decodedTotal = 0, packedTotal = 0;
  for (int r = 0; r < rounds; ++r) {
    double fileTime = 0, memoryTime = 0;
    // Reset in each round, so the printed totals describe one pass over the folder and not the sum
    // of the rounds.
    decodedTotal = packedTotal = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      double t0 = Now();
      if (!DecodeFileToFile(folder + "/" + names[i], out)) return fprintf(stderr, "%s failed\n", names[i].c_str()), 1;
      // t1 ends the file-to-file time and starts the in-memory time of the same container, so both
      // ways run close together and share slow spells of the machine.
      double t1 = Now();
      size_t decoded = 0;
      if (!DecodeInMemory(containers[i], &decoded)) return fprintf(stderr, "%s failed in memory\n", names[i].c_str()), 1;
      double t2 = Now();
      fileTime += t1 - t0;
      memoryTime += t2 - t1;
      decodedTotal += decoded;
      packedTotal += containers[i].size();
    }
    fileRounds.push_back(fileTime);
    memoryRounds.push_back(memoryTime);
  }
  remove(out.c_str());
  std::sort(fileRounds.begin(), fileRounds.end());
  std::sort(memoryRounds.begin(), memoryRounds.end());
  // The vectors are sorted by now: index 0 is the minimum and rounds / 2 the median. With 10
  // rounds that is index 5, the upper of the two middle values.
  double fileMedian = fileRounds[rounds / 2], memoryMedian = memoryRounds[rounds / 2];
  printf("%zu containers, %zu bytes packed, %zu bytes decoded, %d rounds interleaved\n", names.size(), packedTotal,
         decodedTotal, rounds);
  printf("file-to-file loop: median %.2f ms per round (min %.2f)\n", fileMedian * 1e3, fileRounds[0] * 1e3);
  printf("in-memory decode:  median %.2f ms per round (min %.2f)\n", memoryMedian * 1e3, memoryRounds[0] * 1e3);
  printf("ratio file-to-file / in-memory: %.3f (medians), %.3f (minimums)\n", fileMedian / memoryMedian,
         fileRounds[0] / memoryRounds[0]);
  return 0;
}
