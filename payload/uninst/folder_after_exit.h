#pragma once
// A running program cannot delete its own file, nor its folder while the file is in it. So the
// working copy, as its last act, has the system's command interpreter remove its folder once it has
// ended: started hidden, the interpreter waits to read a pipe whose only writing end this process
// holds, which the system closes when this process ends; then it removes the folder, and when the
// folder is still there, once more a second later, since the system may take a moment to let go
// of an ended program's image.
// Nothing is left for the next restart.
#include <windows.h>

// True when the interpreter was started: the folder goes once this process has ended. False when
// its path holds a character the interpreter would read as its own (% or "), or the interpreter
// cannot be started.
bool RemoveFolderAfterExit(const wchar_t* folder);
