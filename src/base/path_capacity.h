#pragma once
// Capacity in characters, NUL included, of the path buffers of both programs: the platform's
// MAX_PATH, which every shell path helper they call also keeps to.
#include <stddef.h>

constexpr size_t kPathCapacity = 260;
