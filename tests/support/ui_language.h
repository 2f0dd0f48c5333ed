#pragma once
// The user interface language a Wine test program was started for: CTest passes --ui=en or
// --ui=ja beside the prefix's locale, and the expected texts follow it.
#include <cstring>

// True when the arguments ask for the Japanese interface; call after InitGoogleTest.
inline bool JapaneseUiRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ui=ja") == 0) return true;
  }
  return false;
}
