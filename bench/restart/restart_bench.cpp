// What the sweep of moot restart operations costs a run's start: ForgetMootRestartOperations over
// lists of the sizes seen after kills (none, a few dozen of ours among others' operations, a
// thousand), each timed over rounds with the list written afresh before every round. The list
// the prefix had is put back at the end.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../bench_clock.h"
#include "files/restart_operations.h"

namespace {

constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kValue[] = L"PendingFileRenameOperations";

std::vector<BYTE> ReadValue(bool* present) {
  std::vector<BYTE> data(1 << 20);
  DWORD bytes = static_cast<DWORD>(data.size()), type = 0;
  *present =
      RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, &type, data.data(), &bytes) == ERROR_SUCCESS;
  data.resize(*present ? bytes : 0);
  return data;
}

void WriteValue(const std::vector<BYTE>* data) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
  if (data) {
    RegSetValueExW(key, kValue, 0, REG_MULTI_SZ, data->data(), static_cast<DWORD>(data->size()));
  } else {
    RegDeleteValueW(key, kValue);
  }
  RegCloseKey(key);
}

// ours moot operations in gone run folders, others another program's, taking turns, as the list
// holds them.
std::vector<BYTE> List(int ours, int others) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring text;
  const std::wstring nul(1, L'\0');
  for (int i = 0; i < std::max(ours, others); ++i) {
    const std::wstring n = std::to_wstring(i);
    if (i < others) {
      text += L"\\??\\C:\\Program Files\\Another Maker\\file" + n + L".dll" + nul +
              L"!\\??\\C:\\Program Files\\Another Maker\\old" + n + L".dll" + nul;
    }
    // Uninst.dead0000 on: named as the uninstaller's working folders are, and gone.
    const std::wstring digits = std::wstring(4 - std::min<size_t>(4, n.size()), L'0') + n;
    if (i < ours) text += L"\\??\\" + std::wstring(temp) + L"Uninst.dead" + digits + L"\\Uninst.exe" + nul + nul;
  }
  text += nul;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(text.data());
  return std::vector<BYTE>(bytes, bytes + text.size() * sizeof(wchar_t));
}

}  // namespace

int main() {
  bool present = false;
  const std::vector<BYTE> original = ReadValue(&present);
  const struct {
    const char* what;
    int ours, others;
  } lists[] = {{"no list", 0, 0}, {"26 of ours among 30 others'", 26, 30}, {"500 of ours, 500 others'", 500, 500}};
  constexpr int kRounds = 50;
  for (const auto& l : lists) {
    const std::vector<BYTE> list = List(l.ours, l.others);
    std::vector<double> times;
    int taken = 0;
    for (int round = 0; round < kRounds; ++round) {
      WriteValue(l.ours + l.others ? &list : nullptr);
      const double start = Now();
      taken = ForgetMootRestartOperations(L"Uninst.exe");
      times.push_back(Now() - start);
    }
    std::sort(times.begin(), times.end());
    printf("%-28s took back %4d: median %.3f ms, slowest %.3f ms (%d rounds)\n", l.what, taken,
           times[times.size() / 2] * 1000, times.back() * 1000, kRounds);
  }
  WriteValue(present ? &original : nullptr);
  return 0;
}
