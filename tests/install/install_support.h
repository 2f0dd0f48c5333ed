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

#include "install/undo_journal.h"
#include "payload/payload_table.h"
#include "payload/staging.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/test_paths.h"
#include "support/ui_language.h"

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

// The files in the install folder's root after a successful installation.
inline const std::vector<std::wstring> kRootFiles = InstalledRootFiles();

// The install folder after a successful installation, as Tree gives it.
inline std::vector<std::wstring> InstalledTree() {
  std::vector<std::wstring> tree = InstalledFiles();
  for (const std::wstring& folder : LayoutFolders()) tree.push_back(folder + L"\\");
  return Sorted(tree);
}

inline std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

// The sample file of a payload row, as the build left it; of a row with variants, the one of
// the language of the prefix the tests run in (they name none).
inline std::wstring SampleOf(int row) {
  const std::wstring folder = HasVariants(row) ? std::wstring(DefaultInterfaceLanguage().folder) + L"\\" : L"";
  return BuildPath((L"payload\\" + folder).c_str()) + g_PayloadTable[row].fileName;
}

// Copies the sample payload into folder, flat.
inline bool CopySamplesTo(const std::wstring& folder) {
  RemoveTree(folder);
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
  for (int row = 0; row < kPayloadCount; ++row) {
    std::wstring target = folder + L"\\" + g_PayloadTable[row].fileName;
    if (!CopyFileW(SampleOf(row).c_str(), target.c_str(), FALSE)) return false;
  }
  return true;
}

// The test's staging folder, as staging hands it to the worker and its journal.
inline StagingFolder g_TestStaging;

// Copies the sample payload into folder, points the test's staging folder at it and holds it,
// as staging does.
inline bool StageSamples(const std::wstring& folder) {
  ReleaseHeldFolder(&g_TestStaging, false);
  if (!CopySamplesTo(folder)) return false;
  Failure failure;
  return HoldFolder(folder.c_str(), &g_TestStaging, &failure);
}

inline void UnstageSamples(const std::wstring& folder) {
  ReleaseHeldFolder(&g_TestStaging, false);
  RemoveTree(folder);
}

// A worker's undo journal for a step run on its own, in a staging folder of the test's.
struct JournalScope {
  explicit JournalScope(const std::wstring& folder) : staging(folder) {
    run.outcome = &outcome;
    begun = StageSamples(folder) && BeginUndoJournal(&run, g_TestStaging);
  }
  ~JournalScope() {
    DiscardUndoJournal(&run);
    UnstageSamples(staging);
  }
  std::wstring staging;
  bool begun = false;
  InstallOutcome outcome;
  InstallRun run;  // the step's run, as the worker's would be
};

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
