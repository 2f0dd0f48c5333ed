#pragma once
// Copies the bytes of an open file into a new file, so that what is copied is the file that was
// checked when it was opened, not whatever its name points to a moment later.
#include <windows.h>

#include "base/failure.h"

// The two blocks a copy or a comparison reads into, owned by the job that copies (too large for
// every call to take from the stack).
struct CopyBlocks {
  static constexpr DWORD kBlockSize = 65536;
  BYTE block[kBlockSize];
  BYTE other[kBlockSize];
};

// destination is created or truncated with normal attributes; with flush set, its bytes are on
// the disk when this returns. False on any failure, with *failure naming sourcePath when reading
// the source failed and destination when writing it did; a partly written destination stays for
// the caller to handle.
bool CopyFromHandle(HANDLE source, const wchar_t* sourcePath, const wchar_t* destination, bool flush,
                    CopyBlocks* blocks, Failure* failure);

// The same into a file already open for writing (target, named targetPath in a failure): written
// from its start, cut to the source's length, flushed with flush. The caller closes it.
bool CopyIntoHandle(HANDLE source, const wchar_t* sourcePath, HANDLE target, const wchar_t* targetPath, bool flush,
                    CopyBlocks* blocks, Failure* failure);

// True when the file at path holds exactly the bytes of source (read from its start).
bool SameBytes(HANDLE source, const wchar_t* path, CopyBlocks* blocks);

// The same for a file already open for reading.
bool SameBytesAs(HANDLE source, HANDLE other, CopyBlocks* blocks);
