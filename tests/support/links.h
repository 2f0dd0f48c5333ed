#pragma once
// Links in the Win32 tests' folders: file links, folder links and junctions.
//
// Under Wine 8 CreateSymbolicLinkW reports success without making anything, and setting a
// junction's reparse point (FSCTL_SET_REPARSE_POINT) fails; Wine shows a Unix symbolic link as
// the link it stands for. So under Wine a link is made with the Unix ln, which Wine starts as it
// starts any program, and a junction becomes the same Unix link to a folder.
#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "support/files.h"

enum class LinkKind { kFile, kFolder, kJunction };

inline bool RunningUnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The Unix path of a Windows path, through Wine's own conversion; empty when there is none.
inline std::string UnixPathOf(const std::wstring& path) {
  using ToUnix = char* (*)(const wchar_t*);
  auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return "";
  char* unix = toUnix(path.c_str());
  if (!unix) return "";
  std::string copy = unix;
  HeapFree(GetProcessHeap(), 0, unix);
  return copy;
}

// Polls for up to five seconds until done() holds.
template <typename Done> bool AwaitCondition(Done done) {
  for (int i = 0; i < 500; ++i, Sleep(10)) {
    if (done()) return true;
  }
  return false;
}

// Starts a Unix program (by its Unix path) with arguments under Wine. The handle Wine gives for
// it does not follow the Unix process (observed), so callers wait for its effect instead.
inline bool RunUnixProgram(const std::string& program, const std::vector<std::string>& args) {
  using ToDos = wchar_t* (*)(const char*);
  auto toDos = reinterpret_cast<ToDos>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  if (!toDos) return false;
  wchar_t* dos = toDos(program.c_str());
  if (!dos) return false;
  std::wstring application = dos;
  HeapFree(GetProcessHeap(), 0, dos);
  std::wstring command = L"\"" + std::wstring(program.begin(), program.end()) + L"\"";
  for (const std::string& arg : args) {
    int length = MultiByteToWideChar(CP_UTF8, 0, arg.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1) MultiByteToWideChar(CP_UTF8, 0, arg.c_str(), -1, &wide[0], length);
    command += L" \"" + wide + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// A junction at link (an empty folder made here) to the folder target, where the platform can.
inline bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (folder != INVALID_HANDLE_VALUE) {
    const std::wstring substitute = L"\\??\\" + target;
    const WORD substituteBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    const WORD printBytes = static_cast<WORD>(target.size() * sizeof(wchar_t));
    // REPARSE_DATA_BUFFER of a mount point: tag, length, reserved, four name offsets and lengths,
    // then both names, each with its NUL.
    std::vector<BYTE> buffer(16 + substituteBytes + 2 + printBytes + 2, 0);
    auto put16 = [&](size_t at, WORD value) { memcpy(&buffer[at], &value, sizeof value); };
    DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    memcpy(&buffer[0], &tag, sizeof tag);
    put16(4, static_cast<WORD>(buffer.size() - 8));
    put16(8, 0);
    put16(10, substituteBytes);
    put16(12, static_cast<WORD>(substituteBytes + 2));
    put16(14, printBytes);
    memcpy(&buffer[16], substitute.c_str(), substituteBytes);
    memcpy(&buffer[16 + substituteBytes + 2], target.c_str(), printBytes);
    DWORD returned = 0;
    made = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                           nullptr, 0, &returned, nullptr) != 0;
    CloseHandle(folder);
  }
  if (!made) RemoveDirectoryW(link.c_str());
  return made;
}

// A link of kind at link to target (both full paths); true when the link is there and leads to it.
inline bool MakeLink(LinkKind kind, const std::wstring& link, const std::wstring& target) {
  if (kind == LinkKind::kJunction && MakeJunction(link, target)) return true;
  if (RunningUnderWine()) {
    const std::string unixTarget = UnixPathOf(target), unixLink = UnixPathOf(link);
    if (unixTarget.empty() || unixLink.empty() || !RunUnixProgram("/bin/ln", {"-s", unixTarget, unixLink})) {
      return false;
    }
  } else if (!CreateSymbolicLinkW(link.c_str(), target.c_str(),
                                  kind == LinkKind::kFile ? 0 : SYMBOLIC_LINK_FLAG_DIRECTORY)) {
    return false;
  }
  return AwaitCondition([&] { return Exists(link); });
}

// Removes a tree that may hold links without following them (RemoveTree would, under Wine).
inline void RemoveTreeWithLinks(const std::wstring& path) {
  if (!Exists(path)) return;  // else the Unix rm, started late, could remove what comes next
  if (RunningUnderWine()) {
    const std::string unixPath = UnixPathOf(path);
    if (!unixPath.empty() && RunUnixProgram("/bin/rm", {"-rf", unixPath})) {
      AwaitCondition([&] { return !Exists(path); });
    }
    return;
  }
  RemoveTree(path);
}

// A drive letter not in use, made to stand for folder (as subst or a mapped drive make one);
// empty when none can be.
inline std::wstring MapDriveLetter(const std::wstring& folder) {
  const DWORD used = GetLogicalDrives();
  wchar_t letter = 0;
  for (wchar_t c = L'X'; c > L'K' && !letter; --c) {
    if (!(used & (1u << (c - L'A')))) letter = c;
  }
  if (!letter) return L"";
  const std::wstring drive = std::wstring(1, letter) + L":";
  if (RunningUnderWine()) {
    // Wine's drives are the links in the prefix's dosdevices folder.
    wchar_t prefix[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH)) return L"";
    const std::wstring unixPrefix(prefix, prefix + wcslen(prefix));
    std::string link(unixPrefix.begin(), unixPrefix.end());
    link += "/dosdevices/";
    link += static_cast<char>(towlower(letter));
    link += ":";
    if (!RunUnixProgram("/bin/ln", {"-s", UnixPathOf(folder), link})) return L"";
  } else if (!DefineDosDeviceW(0, drive.c_str(), folder.c_str())) {
    return L"";
  }
  return AwaitCondition([&] { return Exists(drive + L"\\"); }) ? drive : L"";
}

inline void UnmapDriveLetter(const std::wstring& drive) {
  if (drive.empty()) return;
  if (RunningUnderWine()) {
    wchar_t prefix[MAX_PATH] = L"";
    GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH);
    const std::wstring unixPrefix(prefix, prefix + wcslen(prefix));
    std::string link(unixPrefix.begin(), unixPrefix.end());
    link += "/dosdevices/";
    link += static_cast<char>(towlower(drive[0]));
    link += ":";
    RunUnixProgram("/bin/rm", {"-f", link});
    AwaitCondition([&] { return !Exists(drive + L"\\"); });
  } else {
    DefineDosDeviceW(DDD_REMOVE_DEFINITION, drive.c_str(), nullptr);
  }
}

// The Z: path Wine gives every Unix path; empty outside Wine.
inline std::wstring WineUnixDrivePath(const std::wstring& path) {
  const std::string unixPath = UnixPathOf(path);
  if (unixPath.empty()) return L"";
  std::wstring z = L"Z:";
  for (char c : unixPath) z += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
  return z;
}
