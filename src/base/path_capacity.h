#pragma once
// Capacities in characters, NUL included, of the path buffers of both programs.
#include <stddef.h>

// The platform's MAX_PATH, which every shell path helper they call also keeps to.
constexpr size_t kPathCapacity = 260;

// What the platform's own answers may be longer than MAX_PATH: final paths of open handles
// ("\\?\" and all), the temporary folder and the program's path as the system names them, a
// registered folder, and the failure value's path. Wide enough to name them, even where they are
// then refused for not fitting kPathCapacity.
constexpr size_t kLongPathCapacity = 1024;
