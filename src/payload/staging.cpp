#include "payload/staging.h"

#include <process.h>
#include <stdio.h>

#include "base/bounded.h"
#include "log/install_log.h"
#include "files/held_folder.h"
#include "files/new_file.h"
#include "files/private_folder.h"
#include "payload/decompress.h"
#include "payload/digest_thread.h"
#include "payload/image_decode.h"
#include "payload/payload_digest.h"
#include "payload/payload_table.h"

namespace {


// What staging needs room for inside the staging folder: a separator and the longest of the
// payload's file names, the decode's "UAS....tmp" files, the worker's "backup\<n>" copies and its
// undo journal.
size_t RoomInsideStagingFolder() {
  size_t longest = 11;  // "UASxxxx.tmp"; "backup\" with a record number of up to three digits
  if (wcslen(kJournalFileName) > longest) longest = wcslen(kJournalFileName);
  if (wcslen(kRunMarkFileName) > longest) longest = wcslen(kRunMarkFileName);
  for (const PayloadEntry* row = g_PayloadTable; row->resourceName; ++row) {
    size_t length = wcslen(row->fileName);
    if (length > longest) longest = length;
  }
  return 1 + longest;
}

// A staged file's decode that failed: a damaged container said so in words, anything else with
// the code of the call that failed and its path.
void LogDecodeFailure(const wchar_t* staged, const DecodeResult& decode) {
  switch (decode.decode) {
    case kLzmaDecodeEarlyEnd:
      LogFailure(FailureOf(L"decode", staged, ERROR_SUCCESS, L"the container is damaged: it ends inside its header"));
      return;
    case kLzmaDecodeUnsupported:
      LogFailure(FailureOf(L"decode", staged, ERROR_SUCCESS, L"the container is damaged: its properties are not valid"));
      return;
    case kLzmaDecodeCorrupt:
      LogFailure(FailureOf(L"decode", staged, ERROR_SUCCESS, L"the container is damaged: its data does not decode"));
      return;
    default:
      LogFailure(FailureOf(L"decode", decode.failure.path, decode.failure.error));
      return;
  }
}

// A staged file's digest checked against the build's and, when it is the one, the file logged;
// kStaged, or the kind of its failure, which is logged.
StagingResult CheckStagedRow(const PayloadEntry* row, const wchar_t* staged, const DecodedDigest& digest) {
  DigestCheck check = CheckDecodedDigest(static_cast<int>(row - g_PayloadTable), row->resourceName, digest);
  if (check != kDigestMatches) {
    const bool damaged = check == kDigestDiffers;
    if (damaged) {
      LogFailure(FailureOf(L"check the digest", staged, ERROR_SUCCESS,
                           L"the file is not the one the build made: its digest differs"));
    } else if (digest.error != ERROR_SUCCESS) {
      LogFailure(FailureOf(L"check the digest", staged, digest.error));
    } else {
      LogFailure(FailureOf(L"check the digest", staged, ERROR_SUCCESS, L"the platform's SHA-256 hashing is not available"));
    }
    return damaged ? kStagingPayloadDamaged : kStagingFailed;
  }
  if (InstallLogOpen()) {  // the size is read for the log alone
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(staged, GetFileExInfoStandard, &data);
    LogLine(L"staged %s (%lu bytes)", staged, static_cast<unsigned long>(data.nFileSizeLow));
  }
  return kStaged;
}

// One row written and decoded into folder, its digest taken on the way and checked; kStaged, or
// the kind of its failure, which is logged.
StagingResult StageRow(const wchar_t* folder, const PayloadEntry* row, DigestThread* hashing) {
  // <staging folder>\<file name>, the rule of the decode step, the removal, the worker and the
  // licence page.
  wchar_t staged[kPathCapacity];
  if (!JoinPath(staged, folder, row->fileName)) {
    LogFailure(FailureOf(L"compose the path of", row->fileName, ERROR_FILENAME_EXCED_RANGE));
    return kStagingFailed;
  }
  Failure write;
  if (!WriteResourceToFile(folder, row->resourceName, row->fileName, &write)) {
    LogFailure(FailureOf(L"write the resource", staged, write.error, write.reason));
    return kStagingFailed;
  }
  DecodeResult decode = DecompressFileInPlace(folder, staged, staged, hashing);
  if (!decode.decoded) {
    LogDecodeFailure(staged, decode);
    return IsDamagedContainer(decode.decode) ? kStagingPayloadDamaged : kStagingFailed;
  }
  return CheckStagedRow(row, staged, decode.digest);
}

// The row decoded in memory: its bytes written into folder and checked as a staged file is;
// kStaged, or the kind of its failure, which is logged.
StagingResult StageDecodedRow(const wchar_t* folder, const ImageDecode& decoded) {
  const PayloadEntry* row = &g_PayloadTable[decoded.row];
  wchar_t staged[kPathCapacity];
  if (!JoinPath(staged, folder, row->fileName)) {
    LogFailure(FailureOf(L"compose the path of", row->fileName, ERROR_FILENAME_EXCED_RANGE));
    return kStagingFailed;
  }
  if (decoded.decode != kLzmaDecodeOk) {
    DecodeResult decode = {};
    decode.decode = decoded.decode;
    Fail(&decode.failure, staged, decoded.decode == kLzmaDecodeOutOfMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS);
    LogDecodeFailure(staged, decode);
    return IsDamagedContainer(decoded.decode) ? kStagingPayloadDamaged : kStagingFailed;
  }
  const DWORD error = WriteNewFile(staged, decoded.bytes, decoded.size, FILE_SHARE_READ, CREATE_ALWAYS, false);
  if (error != ERROR_SUCCESS) {
    LogFailure(FailureOf(L"write the decoded file", staged, error));
    return kStagingFailed;
  }
  return CheckStagedRow(row, staged, decoded.digest);
}

// Every row written and decoded into folder, each file's digest taken on the way and checked;
// kStaged, or the kind of the first failure in the rows' order. The row decoded in memory
// (decoded's, when it runs) is left to that decode while the others are staged in order here,
// then written; without it every row is staged in order here.
StagingResult StageRows(const wchar_t* folder, DigestThread* hashing, ImageDecode* decoded) {
  const int aside = decoded->thread ? decoded->row : -1;
  int failedRow = kPayloadCount;
  StagingResult result = kStaged;
  for (const PayloadEntry* row = g_PayloadTable; row->resourceName; ++row) {
    const int index = static_cast<int>(row - g_PayloadTable);
    if (index == aside) continue;
    result = StageRow(folder, row, hashing);
    if (result != kStaged) {
      failedRow = index;
      break;
    }
  }
  // The first failure in the rows' order is the run's; what was staged after it goes with the
  // folder, as after any failed staging.
  if (aside >= 0 && aside < failedRow) {
    FinishImageDecode(decoded);
    const StagingResult decodedResult = StageDecodedRow(folder, *decoded);
    if (decodedResult != kStaged) result = decodedResult;
  }
  return result;
}

// The folder made and held, then every row.
StagingResult StageIntoOwnFolder(StagedPayload* staged, DigestThread* hashing, ImageDecode* decoded) {
  TempFolderFailure& unusable = staged->tempFolderFailure;
  wchar_t folder[kPathCapacity];
  if (!CreateOwnStagingFolder(RunProgram::kSetup, folder, kPathCapacity, RoomInsideStagingFolder(), &unusable)) {
    unusable.failure.step = L"create the staging folder in the temporary folder";
    LogFailure(unusable.failure);
    return kStagingTempFolderUnusable;
  }
  StagingFolder& staging = staged->folder;
  // Held before the first file goes in: from here on nobody can rename it or put another in its place.
  unusable.failure.step = L"hold the staging folder in the temporary folder";
  if (!HoldFolder(folder, &staging, &unusable.failure)) {
    LogFailure(unusable.failure);
    RemoveDirectoryW(folder);
    staging.path[0] = L'\0';
    return kStagingTempFolderUnusable;
  }
  LogLine(L"staging folder: %s", staging.path);
  return StageRows(staging.path, hashing, decoded);
}

// Whether the mark is all that is left in the staging folder (by name: only listed here).
bool OnlyTheMarkIsLeft(const StagingFolder& staging) {
  wchar_t pattern[kPathCapacity];
  if (!JoinPath(pattern, staging.path, L"*")) return false;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  int others = 0;
  bool marked = false;
  do {
    if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
    if (_wcsicmp(data.cFileName, kRunMarkFileName) == 0) {
      marked = true;
    } else {
      ++others;
    }
  } while (others == 0 && FindNextFileW(find, &data));
  FindClose(find);
  return marked && others == 0;
}

}  // namespace

StagedPayload StagePayload(ImageDecode* started) {
  StagedPayload staged;
  ImageDecode own;
  ImageDecode* decoded = started;
  if (!decoded) {
    StartImageDecode(&own);
    decoded = &own;
  }
  // The hashing thread loads its library while the folder is made; it ends with staging, and
  // its ring with it.
  DigestThread hashing;
  StartDigestThread(&hashing);
  staged.result = StageIntoOwnFolder(&staged, &hashing, decoded);
  StopDigestThread(&hashing);
  ReleaseImageDecode(decoded);
  return staged;
}

bool WriteResourceToFile(const wchar_t* folder, const wchar_t* resourceName, const wchar_t* fileName,
                         Failure* failure) {
  // The path is the caller's to name: the failure carries the code, or the reason in words.
  HRSRC found = FindResourceW(nullptr, resourceName, L"MODULE");
  if (!found) return Fail(failure, nullptr, GetLastError(), L"the program carries no such resource");
  DWORD size = SizeofResource(nullptr, found);
  if (size == 0) return Fail(failure, nullptr, ERROR_SUCCESS, L"the resource is empty");
  HGLOBAL loaded = LoadResource(nullptr, found);
  if (!loaded) return Fail(failure, nullptr, GetLastError());
  const void* bytes = LockResource(loaded);
  if (!bytes) return Fail(failure, nullptr, ERROR_SUCCESS, L"the resource cannot be read");

  // This writer alone omits the separator when the folder already ends in one.
  size_t folderLength = wcslen(folder);
  bool endsInSeparator = folderLength > 0 && folder[folderLength - 1] == L'\\';
  wchar_t path[kPathCapacity];
  if (!BoundedFormat(path, kPathCapacity, endsInSeparator ? L"%s%s" : L"%s\\%s", folder, fileName)) {
    return Fail(failure, nullptr, ERROR_FILENAME_EXCED_RANGE);
  }

  FILE* file = nullptr;
  SetLastError(ERROR_SUCCESS);
  if (_wfopen_s(&file, path, L"wb") != 0 || !file) {
    return Fail(failure, nullptr, GetLastError(), L"the file cannot be created");
  }
  // One write of the whole resource, straight from the program's image. A small file sits in
  // the stream's buffer until it is flushed, so a full disk may show only there; the flush is
  // explicit because not every runtime reports a failed flush from fclose.
  SetLastError(ERROR_SUCCESS);
  bool written = fwrite(bytes, size, 1, file) == 1;
  bool flushed = written && fflush(file) == 0;
  DWORD error = GetLastError();  // the runtime's WriteFile, before the close
  bool closed = fclose(file) == 0;
  if (!written || !flushed || !closed) {
    if (error == ERROR_SUCCESS) error = GetLastError();
    DeleteFileW(path);
    // A write that stored less without a code of its own is a full disk.
    return Fail(failure, nullptr, error == ERROR_SUCCESS ? ERROR_DISK_FULL : error);
  }
  return true;
}

void RemoveStagedPayload(StagedPayload* staged) {
  StagingFolder& staging = staged->folder;
  if (staging.path[0] == L'\0') return;  // nothing was ever created
  // Each name through the held folder: never a file that a link would point to.
  for (const PayloadEntry* row = g_PayloadTable; row->resourceName; ++row) {
    DeleteInHeldFolder(staging, row->fileName, EntryKind::kFile);
  }
  DeleteInHeldFolder(staging, kBackupFolderName, EntryKind::kFolder);  // when empty
  Journal journal;
  Failure failure;  // none there: staging or the wizard ended the run
  bool finished = true;
  if (OpenJournalFile(staging, &journal, &failure)) {
    finished = ReadJournalState(journal) != kJournalOpen;
    CloseJournalFile(&journal);
    if (finished) finished = DeleteInHeldFolder(staging, kJournalFileName, EntryKind::kFile);
  }
  // The mark goes last, once nothing else is left: a folder left for the next run must be known.
  if (finished && OnlyTheMarkIsLeft(staging)) DeleteInHeldFolder(staging, kRunMarkFileName, EntryKind::kFile);
  ReleaseHeldFolder(&staging, true);
  staging.path[0] = L'\0';
}
