/*
 * Reads whole files, lists and clears folders, and names the sample file a payload row should
 * match. RemoveFolder relies on FolderEntries for its names, and OriginalOf joins the build path
 * to a file name from the payload table. Failures are not reported separately: an unreadable file
 * or folder gives an empty result.
 */
#pragma once
// Helpers shared by the staging tests.
#include <windows.h>

#include <string>
#include <vector>

#include "payload/payload_table.h"
#include "payload/staging.h"
#include "support/test_paths.h"

inline std::vector<unsigned char> ReadAll(const std::wstring& path) {
  std::vector<unsigned char> bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A file that cannot be opened looks the same as an empty one; Exists tells a missing file
  // apart.
  if (file == INVALID_HANDLE_VALUE) return bytes;
  unsigned char block[65536];
  // At the end of the file ReadFile succeeds with 0 bytes, so the loop tests the count as well as
  // the result.
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.insert(bytes.end(), block, block + got);
  CloseHandle(file);
  return bytes;
}

// True for folders as well as files.
inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The returned path ends with a backslash, so names are appended directly.
inline std::wstring TempFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  return temp;
}

// Names (not paths) of everything in a folder.
inline std::vector<std::wstring> FolderEntries(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled in the first entry, so it is handled before asking for the
  // next.
  do {
    if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) names.push_back(data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

// Removes a folder and the files directly inside it.
inline void RemoveFolder(const std::wstring& folder) {
  for (const std::wstring& name : FolderEntries(folder)) {
    std::wstring path = folder + L"\\" + name;
    // DeleteFileW refuses a read-only file, so the attributes are reset first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
  // Fails if a subfolder remains, as DeleteFileW does not remove folders.
  RemoveDirectoryW(folder.c_str());
}

// The sample file a row decodes to under the running user interface language.
inline std::wstring OriginalOf(int row, bool japanese) {
  bool variants = row == 1 || row == 4 || row == 5;
  std::wstring path = BuildPath(L"payload\\");
  if (variants) path += japanese ? L"1041\\" : L"1033\\";
  return path + g_PayloadTable[row].fileName;
}
