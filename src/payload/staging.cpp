#include "payload/staging.h"

#include <stdio.h>

#include "common/bounded.h"
#include "common/install_log.h"
#include "common/staging_folder.h"
#include "payload/decompress.h"
#include "payload/payload_digest.h"
#include "payload/payload_table.h"

wchar_t g_StagingFolder[kPathCapacity];
bool g_PayloadDamaged = false;
HeldFolder g_StagingHold = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};

namespace {

// <staging folder>\<file name>, the rule of the decode step, the removal, the worker and the
// licence page.
bool ComposeStagedPath(wchar_t* path, const wchar_t* fileName) {
  return JoinPath(path, kPathCapacity, g_StagingFolder, fileName);
}

}  // namespace

int StagePayload() {
  g_StagingFolder[0] = L'\0';
  g_PayloadDamaged = false;

  wchar_t folder[kPathCapacity];
  if (!CreateOwnStagingFolder(folder, kPathCapacity) || !BoundedCopy(g_StagingFolder, folder)) {
    LogFailure(L"create the staging folder", L"%TEMP%", GetLastError());
    return 0;
  }
  // Held before the first file goes in: from here on nobody can rename it or put another in its place.
  if (!HoldFolder(g_StagingFolder, &g_StagingHold)) {
    LogFailure(L"hold the staging folder", g_StagingFolder, GetLastError());
    RemoveDirectoryW(g_StagingFolder);
    g_StagingFolder[0] = L'\0';
    return 0;
  }
  LogLine(L"staging folder: %s", g_StagingFolder);

  for (const PayloadEntry* row = g_PayloadTable; row->resourceName; ++row) {
    wchar_t staged[kPathCapacity];
    if (!ComposeStagedPath(staged, row->fileName)) {
      LogFailure(L"compose the path of", row->fileName, ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    if (!WriteResourceToFile(row->resourceName, row->fileName)) {
      LogFailure(L"write the resource", staged, GetLastError());
      return 0;
    }
    if (!DecompressFileInPlace(staged, staged)) {
      g_PayloadDamaged = IsDamagedContainer(LastDecodeResult());
      LogFailure(g_PayloadDamaged ? L"decode (the container is damaged)" : L"decode", staged, GetLastError());
      return 0;
    }
    DigestCheck check = VerifyStagedFile(row->resourceName, staged);
    if (check != kDigestMatches) {
      g_PayloadDamaged = check == kDigestDiffers;
      LogFailure(g_PayloadDamaged ? L"check the digest (the file is not the one built)" : L"check the digest", staged,
                 g_PayloadDamaged ? ERROR_INVALID_DATA : GetLastError());
      return 0;
    }
    if (InstallLogOpen()) {  // the size is read for the log alone
      WIN32_FILE_ATTRIBUTE_DATA data = {};
      GetFileAttributesExW(staged, GetFileExInfoStandard, &data);
      LogLine(L"staged %s (%lu bytes)", staged, static_cast<unsigned long>(data.nFileSizeLow));
    }
  }
  return 1;
}

int WriteResourceToFile(const wchar_t* resourceName, const wchar_t* fileName) {
  HRSRC found = FindResourceW(nullptr, resourceName, L"MODULE");
  if (!found) return 0;
  DWORD size = SizeofResource(nullptr, found);
  if (size == 0) return 0;
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (!loaded) return 0;
  const void* bytes = LockResource(loaded);
  if (!bytes) return 0;

  // This writer alone omits the separator when the folder already ends in one.
  size_t folderLength = wcslen(g_StagingFolder);
  bool endsInSeparator = folderLength > 0 && g_StagingFolder[folderLength - 1] == L'\\';
  wchar_t path[kPathCapacity];
  if (!BoundedFormat(path, kPathCapacity, endsInSeparator ? L"%s%s" : L"%s\\%s", g_StagingFolder, fileName)) {
    return 0;
  }

  FILE* file = nullptr;
  if (_wfopen_s(&file, path, L"wb") != 0 || !file) return 0;
  // One write of the whole resource, straight from the program's image. A small file sits in
  // the stream's buffer until it is flushed, so a full disk may show only there; the flush is
  // explicit because not every runtime reports a failed flush from fclose.
  bool written = fwrite(bytes, size, 1, file) == 1;
  bool flushed = fflush(file) == 0;
  bool closed = fclose(file) == 0;
  if (!written || !flushed || !closed) {
    DeleteFileW(path);
    return 0;
  }
  return 1;
}

void RemoveStagedPayload() {
  if (g_StagingFolder[0] == L'\0') return;  // nothing was ever created
  // Each name through the held folder: never a file that a link would point to.
  for (const PayloadEntry* row = g_PayloadTable; row->resourceName; ++row) {
    DeleteInHeldFolder(g_StagingHold, row->fileName, false);
  }
  DeleteInHeldFolder(g_StagingHold, kBackupFolderName, true);  // when empty
  HANDLE journal = OpenJournalFile(g_StagingHold);
  if (journal != INVALID_HANDLE_VALUE) {
    const bool finished = ReadJournalState(journal) != kJournalOpen;
    CloseHandle(journal);
    if (finished) DeleteInHeldFolder(g_StagingHold, kJournalFileName, false);
  }
  ReleaseHeldFolder(&g_StagingHold, g_StagingFolder);
}
