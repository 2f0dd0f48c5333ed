#pragma once
// A process of the uninstaller's started with only the handles it is given: whatever else this
// process inherited (a caller's standard output, say) stays out, so that a caller reading it is
// not kept waiting by a process it never started.
#include <windows.h>

// Starts program with command in folder (so that it keeps no folder of ours as its current one),
// passing down handles[count] alone; input, when not null (one of handles), becomes its standard
// input, and it has no other standard handle. flags are CreateProcessW's. False when it cannot be
// started.
bool StartWithHandles(const wchar_t* program, wchar_t* command, const wchar_t* folder, HANDLE* handles, DWORD count,
                      HANDLE input, DWORD flags, PROCESS_INFORMATION* process);
