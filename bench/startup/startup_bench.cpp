// Start-up benchmark, run under Wine: time from process start to the wizard being visible,
// against the in-memory decode of the same containers plus the start of a minimal dialog
// program, measured alternately in one run; and the setup process's peak memory.
//
//   startup_bench <Quillon_Setup.exe> <minimal_dialog.exe> [rounds]
#include <windows.h>
#include <psapi.h>

#include <LzmaDec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "payload/payload_table.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] { LARGE_INTEGER f; QueryPerformanceFrequency(&f); return f; }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / static_cast<double>(frequency.QuadPart);
}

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

// Starts exe, waits for its visible window captioned caption, reads its peak memory, cancels it.
bool TimeLaunch(const std::wstring& exe, const wchar_t* caption, Launch* out) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + exe + L"\"";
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    printf("usage: startup_bench <Quillon_Setup.exe> <minimal_dialog.exe> [rounds]\n");
    return 2;
  }
  const std::wstring setup = Wide(argv[1]);
  const std::wstring minimal = Wide(argv[2]);
  const int rounds = argc > 3 ? atoi(argv[3]) : 7;
  HMODULE module = LoadLibraryExW(setup.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) {
    printf("cannot open %s\n", argv[1]);
    return 1;
  }

  // One unmeasured round of each warms the file cache and the wineserver.
  Launch warm;
  size_t bytes = 0;
  TimeLaunch(setup, L"Lockmere Ver.5.1.0", &warm);
  TimeLaunch(minimal, L"Minimal Dialog", &warm);
  TimeDecode(module, &bytes);

  std::vector<double> setupTimes, decodeTimes, minimalTimes, ratios;
  SIZE_T peakWs = 0, peakPf = 0;
  for (int r = 0; r < rounds; ++r) {
    Launch s{}, m{};
    if (!TimeLaunch(setup, L"Lockmere Ver.5.1.0", &s) || !TimeLaunch(minimal, L"Minimal Dialog", &m)) {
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
  FreeLibrary(module);
  return 0;
}
