#pragma once
// A running program cannot delete its own file, nor its folder while the file is in it. So the
// working copy's folder is removed by the system's command interpreter once the copy has ended:
// started hidden, the interpreter waits to read a pipe whose writing ends only our processes
// hold, which the system closes as each of them ends; then, if the folder no longer carries its
// run mark, it removes the folder, trying again every second for half a minute, since the system
// may take a moment to let go of an ended program's image.
//
// The mark decides: the working copy deletes it as its last act, once nothing in the folder is
// needed any more. A copy that was killed leaves it, and with it what the folder holds (the
// installed uninstaller it may have moved there), for the first process or the next run to
// recover. Nothing is left for the next restart.
#include <windows.h>

// Starts the interpreter for folder. *signal is the pipe's writing end, not inheritable: the
// interpreter goes on once every copy of it is closed, that is once this process (and whoever it
// handed a copy to) has ended. False when the path holds a character the interpreter would read
// as its own (% or "), or the interpreter cannot be started.
bool StartFolderRemover(const wchar_t* folder, HANDLE* signal);
