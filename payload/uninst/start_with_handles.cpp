#include "start_with_handles.h"

bool StartWithHandles(const wchar_t* program, wchar_t* command, const wchar_t* folder, HANDLE* handles, DWORD count,
                      HANDLE input, DWORD flags, PROCESS_INFORMATION* process) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  alignas(8) BYTE storage[256];
  if (size == 0 || size > sizeof storage) return false;
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage);
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
  bool started = false;
  if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, count * sizeof(HANDLE), nullptr,
                                nullptr)) {
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    // Standard handles named, the others null: some platforms (Wine) pass a caller's along beside
    // the list.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.lpAttributeList = list;
    started = CreateProcessW(program, command, nullptr, nullptr, TRUE, flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                             folder, &startup.StartupInfo, process) != 0;
  }
  DeleteProcThreadAttributeList(list);
  return started;
}
