#include "payload/staging.h"

wchar_t g_StagingFolder[kPathCapacity];
