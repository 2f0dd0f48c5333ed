#pragma once
// Helpers of the installation tests: file trees, the staged payload, shell links read back, and
// replacement of this program's own imports so that a test can record or fail platform calls.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "payload/payload_table.h"
#include "payload/staging.h"
#include "support/test_paths.h"

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline bool IsFolder(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

inline std::vector<unsigned char> ReadAll(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  unsigned char block[65536];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.insert(bytes.end(), block, block + got);
  CloseHandle(file);
  return bytes;
}

inline bool WriteAll(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}

inline std::wstring TempFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return temp;
}

inline std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Every file and folder below root as relative paths, folders ending in "\", sorted.
inline void CollectTree(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>* out) {
  for (const std::wstring& name : FolderEntries(root + relative)) {
    std::wstring path = relative + name;
    if (IsFolder(root + path)) {
      out->push_back(path + L"\\");
      CollectTree(root, path + L"\\", out);
    } else {
      out->push_back(path);
    }
  }
}

inline std::vector<std::wstring> Tree(const std::wstring& root) {
  std::vector<std::wstring> out;
  CollectTree(root, L"\\", &out);
  for (std::wstring& path : out) path.erase(0, 1);
  std::sort(out.begin(), out.end());
  return out;
}

inline std::vector<std::wstring> Sorted(std::vector<std::wstring> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The install folder after a successful installation: thirteen files in the root, the two
// components with their extra folders.
inline const std::vector<std::wstring> kRootFiles = {
    L"Lockmere.exe",        L"Readme.txt",         L"License.rtf",       L"Tallen.chm",        L"default.ini",
    L"english.ini",         L"japanese.ini",       L"Dravformat132.sys", L"Dravformat164.sys", L"DravformatCUI32.exe",
    L"DravformatCUI64.exe", L"StickFormatCUI.exe", L"Uninst.exe"};

inline std::vector<std::wstring> InstalledTree() {
  std::vector<std::wstring> tree = kRootFiles;
  for (const wchar_t* path :
       {L"Tallen\\", L"Tallen\\Tallen.exe", L"Tallen\\extra\\", L"Tallen\\extra\\default.ini",
        L"Tallen\\extra\\english.ini", L"Tallen\\extra\\japanese.ini", L"Tallen\\extra\\setting.ini",
        L"Tallen\\extra\\QuillonSvc_Setup.exe", L"Morrow\\", L"Morrow\\Morrow.exe", L"Morrow\\extra\\",
        L"Morrow\\extra\\default.ini", L"Morrow\\extra\\english.ini", L"Morrow\\extra\\japanese.ini"}) {
    tree.push_back(path);
  }
  return Sorted(tree);
}

// Removes a file or a whole folder tree, read-only entries included.
inline void RemoveTree(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    for (const std::wstring& name : FolderEntries(path)) RemoveTree(path + L"\\" + name);
    RemoveDirectoryW(path.c_str());
  } else {
    DeleteFileW(path.c_str());
  }
}

inline std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

// The English sample file of a payload row, as the build left it.
inline std::wstring SampleOf(int row) {
  bool variants = row == 1 || row == 4 || row == 5;
  return BuildPath(variants ? L"payload\\1033\\" : L"payload\\") + g_PayloadTable[row].fileName;
}

// Copies the sample payload into folder and points the staging folder global at it.
inline bool StageSamples(const std::wstring& folder) {
  RemoveTree(folder);
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
  for (int row = 0; row < kPayloadCount; ++row) {
    std::wstring target = folder + L"\\" + g_PayloadTable[row].fileName;
    if (!CopyFileW(SampleOf(row).c_str(), target.c_str(), FALSE)) return false;
  }
  return wcscpy_s(g_StagingFolder, kPathCapacity, folder.c_str()) == 0;
}

// What a shell link file says, read back through the shell's own link object.
struct LinkFields {
  bool loaded = false;
  std::wstring target, arguments, workingDirectory, description, iconLocation;
  int iconIndex = 0;
};

inline LinkFields ReadLink(const std::wstring& path) {
  LinkFields fields;
  HRESULT init = CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
    wchar_t text[1024];
    fields.loaded = true;
    text[0] = 0;
    link->GetPath(text, 1024, nullptr, SLGP_RAWPATH);
    fields.target = text;
    text[0] = 0;
    link->GetArguments(text, 1024);
    fields.arguments = text;
    text[0] = 0;
    link->GetWorkingDirectory(text, 1024);
    fields.workingDirectory = text;
    text[0] = 0;
    link->GetDescription(text, 1024);
    fields.description = text;
    text[0] = 0;
    link->GetIconLocation(text, 1024, &fields.iconIndex);
    fields.iconLocation = text;
  }
  if (file) file->Release();
  if (link) link->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  return fields;
}

// A link of the test's own, standing in for one left by an earlier installation.
inline bool WriteForeignLink(const std::wstring& path, const wchar_t* target, const wchar_t* description) {
  HRESULT init = CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  bool saved = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                          reinterpret_cast<void**>(&link))) &&
               SUCCEEDED(link->SetPath(target)) && SUCCEEDED(link->SetDescription(description)) &&
               SUCCEEDED(link->SetArguments(L"--old")) &&
               SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
               file->Save(path.c_str(), TRUE) == S_OK;
  if (file) file->Release();
  if (link) link->Release();
  if (SUCCEEDED(init)) CoUninitialize();
  return saved;
}

// Points this program's import of dll!function at replacement and returns the previous address
// (null when the program does not import it). The code under test is linked into this program,
// so its calls of that function go through the replacement until the import is restored.
inline void* ReplaceImport(const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  void* previous = nullptr;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); import->Name;
       ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
      if (!previous) previous = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
    }
  }
  return previous;
}

// Function pointer casts through void (*)(void), as for GetProcAddress.
template <typename F> void* AsVoid(F function) { return reinterpret_cast<void*>(reinterpret_cast<void (*)(void)>(function)); }
template <typename F> F FromVoid(void* address) { return reinterpret_cast<F>(reinterpret_cast<void (*)(void)>(address)); }
