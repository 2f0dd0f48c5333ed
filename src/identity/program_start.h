#pragma once
// How a running program was started, as far as another process can read it: its command line and
// working folder from its process parameters, and whether this process's user started it.
#include "identity/running_programs.h"

// Fills in program's commandLine, workingFolder, startedByThisUser, elevated and token; what
// cannot be read (or does not fit) is left empty, false or null.
void ReadProgramStart(RunningProgram* program);
