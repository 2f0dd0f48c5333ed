#include "files/native_open.h"

#include <winternl.h>

namespace {

using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);
using NtStatusToErrorFn = ULONG(NTAPI*)(LONG);
constexpr ULONG kFileSynchronousIo = 0x00000020;     // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kFileOpenReparsePoint = 0x00200000;  // FILE_OPEN_REPARSE_POINT
constexpr size_t kLongestRelative = 0x7FFF / sizeof(wchar_t);  // what a UNICODE_STRING holds

}  // namespace

DWORD NativeOpenRelative(HANDLE folder, const wchar_t* relative, size_t length, DWORD access, DWORD share,
                         ULONG disposition, ULONG kindOptions, HANDLE* handle) {
  *handle = INVALID_HANDLE_VALUE;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto create = reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void (*)(void)>(GetProcAddress(ntdll, "NtCreateFile")));
  auto toError = reinterpret_cast<NtStatusToErrorFn>(
      reinterpret_cast<void (*)(void)>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
  if (!create || !toError) return ERROR_PROC_NOT_FOUND;
  if (folder == INVALID_HANDLE_VALUE || length == 0 || length > kLongestRelative) return ERROR_INVALID_NAME;
  UNICODE_STRING name;
  name.Buffer = const_cast<wchar_t*>(relative);
  name.Length = static_cast<USHORT>(length * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE opened = nullptr;
  LONG status = create(&opened, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, share, disposition,
                       kFileSynchronousIo | kFileOpenReparsePoint | kindOptions, nullptr, 0);
  if (status < 0) return toError(status);
  *handle = opened;
  return ERROR_SUCCESS;
}
