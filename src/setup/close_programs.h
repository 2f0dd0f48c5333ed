#pragma once
// Before an unattended run changes anything: the product's own programs that run from its install
// folder are asked to close, and each is logged by its image and process id with what became of
// it. A program that does not close in time goes on running; its image is moved aside, and a file
// it holds open fails the step that replaces it, as it would have.

#include "identity/running_programs.h"
#include "setup/command_line.h"

// As the options say: asked to close (and, with /forcecloseapplications, ended when they do not),
// or, with /nocloseapplications, only named. found keeps them, with how each was started, for
// their start again after the run (setup/restart_programs.h).
void CloseProductPrograms(const SetupOptions& options, RunningPrograms* found);
