#pragma once
// The log's account of the product's programs that were running when a run began: each by its
// image and process id, with what became of it.
#include "identity/running_programs.h"

void LogRunningPrograms(const RunningPrograms& found);
