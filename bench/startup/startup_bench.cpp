// Start-up benchmark, run under Wine: time from process start to the wizard being visible,
// against the in-memory decode of the same containers plus the start of a minimal dialog
// program, measured alternately in one run; and the setup process's peak memory.
//
//   startup_bench <Quillon_Setup.exe> <minimal_dialog.exe> [rounds]
//   startup_bench breakdown <Quillon_Setup.exe> <log file> [rounds]
//       where the time to the visible wizard goes: each /log line's median offset from the start
//   startup_bench breakdown-quiet <Quillon_Setup.exe> <log file> [rounds]
//       the same for a /quiet installation, every line up to the exit
//   startup_bench quiet <Quillon_Setup.exe> <other Quillon_Setup.exe> [rounds]
//       a /quiet installation of each, alternately: start to exit, and the ratio second / first
//   startup_bench versus <Quillon_Setup.exe> <other Quillon_Setup.exe> [rounds]
//       each up to its visible wizard, alternately: the ratio second / first
#include <windows.h>
#include <psapi.h>

#include <LzmaDec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../bench_clock.h"
#include "identity/product_identity.h"
#include "payload/payload_table.h"

namespace {

// The English wizard's caption, by which each launch finds its window: the product name and the
// version label.
constexpr wchar_t kWizardCaption[] = L"Lockmere " QUILLON_VERSION_LABEL;

void* Alloc(void*, size_t size) { return malloc(size); }
void Free(void*, void* address) { free(address); }
ISzAlloc g_Alloc = {Alloc, Free};

struct Found {
  DWORD pid;
  const wchar_t* caption;
  HWND window;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM lp) {
  auto* f = reinterpret_cast<Found*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t text[128] = L"";
  GetWindowTextW(window, text, 128);
  if (pid == f->pid && IsWindowVisible(window) && wcscmp(text, f->caption) == 0) {
    f->window = window;
    return FALSE;
  }
  return TRUE;
}

struct Launch {
  double seconds;      // CreateProcess to visible window
  SIZE_T peakWorkingSet;
  SIZE_T peakPagefile;
};

// Starts exe (with arguments, when given), waits for its visible window captioned caption, reads
// its peak memory, cancels it.
bool TimeLaunch(const std::wstring& exe, const wchar_t* caption, Launch* out, const std::wstring& arguments = L"") {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + exe + L"\"";
  if (!arguments.empty()) command += L" " + arguments;
  double start = Now();
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  Found f{pi.dwProcessId, caption, nullptr};
  while (!f.window && WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT && Now() - start < 60) {
    EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&f));
    if (!f.window) Sleep(1);
  }
  out->seconds = Now() - start;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters);
  out->peakWorkingSet = counters.PeakWorkingSetSize;
  out->peakPagefile = counters.PeakPagefileUsage;
  if (f.window) PostMessageW(f.window, WM_COMMAND, IDCANCEL, 0);
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return f.window != nullptr;
}

// Decodes every payload container of the program into memory, as the staging decode would.
double TimeDecode(HMODULE module, size_t* decodedBytes) {
  double start = Now();
  size_t total = 0;
  for (int row = 0; row < kPayloadCount; ++row) {
    HRSRC found = FindResourceW(module, g_PayloadTable[row].resourceName, L"MODULE");
    if (!found) continue;
    DWORD size = SizeofResource(module, found);
    const Byte* data = static_cast<const Byte*>(LockResource(LoadResource(module, found)));
    if (!data || size < LZMA_PROPS_SIZE + 8) continue;
    UInt64 unpacked = 0;
    for (int i = 0; i < 8; ++i) unpacked |= static_cast<UInt64>(data[LZMA_PROPS_SIZE + i]) << (8 * i);
    std::vector<Byte> out(static_cast<size_t>(unpacked));
    SizeT outLen = out.size();
    SizeT inLen = size - LZMA_PROPS_SIZE - 8;
    ELzmaStatus status;
    LzmaDecode(out.data(), &outLen, data + LZMA_PROPS_SIZE + 8, &inLen, data, LZMA_PROPS_SIZE, LZMA_FINISH_END,
               &status, &g_Alloc);
    total += outLen;
  }
  *decodedBytes = total;
  return Now() - start;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::wstring Wide(const char* s) {
  std::wstring w;
  for (; *s; ++s) w += static_cast<wchar_t>(static_cast<unsigned char>(*s));
  return w;
}

// Milliseconds since local midnight, the clock of the log's time stamps.
long LocalMs(const SYSTEMTIME& t) {
  return ((t.wHour * 60L + t.wMinute) * 60L + t.wSecond) * 1000L + t.wMilliseconds;
}

struct LogLine {
  long ms;
  std::string text;
};

// The lines of a /log file: "YYYY-MM-DD HH:MM:SS.mmm text", UTF-8 with a byte-order mark.
std::vector<LogLine> ReadLog(const std::wstring& path) {
  std::vector<LogLine> lines;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string bytes;
  char block[65536];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  size_t pos = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find("\r\n", pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    pos = end + 2;
    unsigned h = 0, m = 0, sec = 0, ms = 0;
    if (line.size() < 24 || sscanf(line.c_str() + 11, "%2u:%2u:%2u.%3u", &h, &m, &sec, &ms) != 4) continue;
    lines.push_back({static_cast<long>(((h * 60 + m) * 60 + sec) * 1000 + ms), line.substr(24)});
  }
  return lines;
}

// Each round: the setup with /log, up to its visible wizard; then every log line up to the window
// with its median offset from the process's start (the lines come in the same order each run).
// With quiet, a /quiet installation instead, to its exit (each going over the one before).
bool TimeQuietWithLog(const std::wstring& exe, const std::wstring& log, Launch* out);

int Breakdown(const std::wstring& setup, const std::wstring& log, int rounds, bool quiet = false) {
  std::vector<std::vector<double>> offsets;
  std::vector<std::string> texts;
  std::vector<double> window;
  auto run = [&](Launch* launch) {
    return quiet ? TimeQuietWithLog(setup, log, launch)
                 : TimeLaunch(setup, kWizardCaption, launch, L"/log \"" + log + L"\"");
  };
  Launch warm;
  run(&warm);
  SIZE_T peakWs = 0;
  for (int r = 0; r < rounds; ++r) {
    SYSTEMTIME start;
    GetLocalTime(&start);
    Launch s{};
    if (!run(&s)) {
      printf(quiet ? "round %d: the quiet installation failed\n" : "round %d: the wizard did not appear\n", r);
      return 1;
    }
    peakWs = std::max(peakWs, s.peakWorkingSet);
    window.push_back(s.seconds * 1e3);
    std::vector<LogLine> lines = ReadLog(log);
    size_t shown = 0;
    for (const LogLine& line : lines) {
      double offset = static_cast<double>(line.ms - LocalMs(start));
      if (offset < -43200000.0) offset += 86400000.0;  // past midnight
      if (offset > s.seconds * 1e3 + 1) break;         // written after the window appeared
      if (shown == texts.size()) {
        texts.push_back(line.text.substr(0, 90));
        offsets.emplace_back();
      }
      offsets[shown++].push_back(offset);
    }
  }
  printf("%d rounds; median offset from CreateProcess in ms [min, max]\n", rounds);
  for (size_t i = 0; i < texts.size(); ++i) {
    std::vector<double> v = offsets[i];
    std::sort(v.begin(), v.end());
    printf("%7.1f [%6.1f, %6.1f]  %s\n", Median(v), v.front(), v.back(), texts[i].c_str());
  }
  std::sort(window.begin(), window.end());
  printf("%7.1f [%6.1f, %6.1f]  %s\n", Median(window), window.front(), window.back(),
         quiet ? "process ended" : "wizard visible");
  if (!quiet) printf("setup peak working set at the visible wizard: %.1f MiB\n", peakWs / 1048576.0);
  return 0;
}

bool TimeQuietWithLog(const std::wstring& exe, const std::wstring& log, Launch* out) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + exe + L"\" /quiet /log \"" + log + L"\"";
  double start = Now();
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  out->seconds = Now() - start;
  DWORD code = 1;
  if (!ended) TerminateProcess(pi.hProcess, 1);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ended && code == 0;
}

// Start to exit of one /quiet run; false when it did not end with 0 within a minute.
bool TimeQuiet(const std::wstring& exe, double* seconds) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + exe + L"\" /quiet";
  double start = Now();
  if (!CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  bool ended = WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0;
  *seconds = Now() - start;
  DWORD code = 1;
  if (!ended) TerminateProcess(pi.hProcess, 1);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ended && code == 0;
}

// Start to the visible wizard of one run, which is then cancelled.
bool TimeWizard(const std::wstring& exe, double* seconds) {
  Launch launch{};
  bool shown = TimeLaunch(exe, kWizardCaption, &launch);
  *seconds = launch.seconds;
  return shown;
}

// Two builds timed alternately, one unmeasured run of each first; with swapped, the one that
// goes first changes every round. what names a failed run.
int CompareAlternately(const std::wstring& first, const std::wstring& second, int rounds,
                       bool (*time)(const std::wstring&, double*), bool swapped, const char* what) {
  double t = 0;
  if (!time(first, &t) || !time(second, &t)) {
    printf("%s failed\n", what);
    return 1;
  }
  std::vector<double> a, b, ratios;
  for (int r = 0; r < rounds; ++r) {
    double ta = 0, tb = 0;
    const bool ok = swapped && r % 2 == 1 ? time(second, &tb) && time(first, &ta)
                                          : time(first, &ta) && time(second, &tb);
    if (!ok) {
      printf("round %d: %s failed\n", r, what);
      return 1;
    }
    a.push_back(ta);
    b.push_back(tb);
    ratios.push_back(tb / ta);
    printf("round %d: first %.1f ms | second %.1f ms | ratio %.3f\n", r, ta * 1e3, tb * 1e3, ratios.back());
  }
  std::vector<double> sorted = ratios;
  std::sort(sorted.begin(), sorted.end());
  printf("median: first %.1f ms, second %.1f ms; median ratio second / first %.3f [%.3f, %.3f]\n",
         Median(a) * 1e3, Median(b) * 1e3, Median(ratios), sorted.front(), sorted.back());
  return 0;
}

// The optional rounds argument at argv[index]; 7 when it is not given.
int Rounds(int argc, char** argv, int index) { return argc > index ? atoi(argv[index]) : 7; }

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "versus") == 0) {
    return CompareAlternately(Wide(argv[2]), Wide(argv[3]), Rounds(argc, argv, 4), TimeWizard, true,
                              "a run up to the wizard");
  }
  if (argc >= 4 && strcmp(argv[1], "breakdown-quiet") == 0) {
    return Breakdown(Wide(argv[2]), Wide(argv[3]), Rounds(argc, argv, 4), true);
  }
  if (argc >= 4 && strcmp(argv[1], "breakdown") == 0) {
    return Breakdown(Wide(argv[2]), Wide(argv[3]), Rounds(argc, argv, 4));
  }
  if (argc >= 4 && strcmp(argv[1], "quiet") == 0) {
    // Each quiet installation goes over what the one before installed.
    return CompareAlternately(Wide(argv[2]), Wide(argv[3]), Rounds(argc, argv, 4), TimeQuiet, false,
                              "a quiet installation");
  }
  if (argc < 3) {
    printf("usage: startup_bench <Quillon_Setup.exe> <minimal_dialog.exe> [rounds]\n"
           "       startup_bench breakdown <Quillon_Setup.exe> <log file> [rounds]\n"
           "       startup_bench breakdown-quiet <Quillon_Setup.exe> <log file> [rounds]\n"
           "       startup_bench quiet <Quillon_Setup.exe> <other Quillon_Setup.exe> [rounds]\n"
           "       startup_bench versus <Quillon_Setup.exe> <other Quillon_Setup.exe> [rounds]\n");
    return 2;
  }
  const std::wstring setup = Wide(argv[1]);
  const std::wstring minimal = Wide(argv[2]);
  const int rounds = Rounds(argc, argv, 3);
  HMODULE module = LoadLibraryExW(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    printf("cannot open %s\n", argv[1]);
    return 1;
  }

  // One unmeasured round of each warms the file cache and the wineserver.
  Launch warm;
  size_t bytes = 0;
  TimeLaunch(setup, kWizardCaption, &warm);
  TimeLaunch(minimal, L"Minimal Dialog", &warm);
  TimeDecode(module, &bytes);

  std::vector<double> setupTimes, decodeTimes, minimalTimes, ratios;
  SIZE_T peakWs = 0, peakPf = 0;
  std::vector<double> peakWsRounds;
  for (int r = 0; r < rounds; ++r) {
    Launch s{}, m{};
    if (!TimeLaunch(setup, kWizardCaption, &s) || !TimeLaunch(minimal, L"Minimal Dialog", &m)) {
      printf("round %d: a window did not appear\n", r);
      return 1;
    }
    double d = TimeDecode(module, &bytes);
    setupTimes.push_back(s.seconds);
    minimalTimes.push_back(m.seconds);
    decodeTimes.push_back(d);
    ratios.push_back(s.seconds / (d + m.seconds));
    peakWs = std::max(peakWs, s.peakWorkingSet);
    peakPf = std::max(peakPf, s.peakPagefile);
    peakWsRounds.push_back(s.peakWorkingSet / 1048576.0);
    printf("round %d: setup %.1f ms | decode %.1f ms + minimal dialog %.1f ms | ratio %.3f\n", r,
           s.seconds * 1e3, d * 1e3, m.seconds * 1e3, ratios.back());
  }
  printf("decoded payload: %zu bytes in %d containers\n", bytes, kPayloadCount);
  printf("median: setup to visible wizard %.1f ms; decode %.1f ms + minimal dialog %.1f ms = %.1f ms\n",
         Median(setupTimes) * 1e3, Median(decodeTimes) * 1e3, Median(minimalTimes) * 1e3,
         (Median(decodeTimes) + Median(minimalTimes)) * 1e3);
  printf("median ratio: %.3f (goal <= 1.15)\n", Median(ratios));
  printf("setup peak memory: working set %.1f MiB, private (pagefile) %.1f MiB\n", peakWs / 1048576.0,
         peakPf / 1048576.0);
  std::sort(peakWsRounds.begin(), peakWsRounds.end());
  printf("setup peak working set by round: median %.1f MiB, %.1f to %.1f MiB\n", Median(peakWsRounds),
         peakWsRounds.front(), peakWsRounds.back());
  FreeLibrary(module);
  return 0;
}
