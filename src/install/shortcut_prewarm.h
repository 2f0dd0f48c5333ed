#pragma once
// The shell link object's first use, made on a second thread while staging runs: its libraries
// and its class registration are then loaded when the worker creates the first shortcut, which
// otherwise waits for them. It creates the object and lets it go; it writes nothing.
#include <windows.h>

// One warm-up, owned by whoever starts it, until FinishShortcutPrewarm.
struct ShortcutPrewarm {
  HANDLE thread;  // null: none was started, or it has been waited for
};

// Starts the warm-up; without a second thread (it could not be started) there is none, and the
// first shortcut loads what it needs itself, as before.
void StartShortcutPrewarm(ShortcutPrewarm* prewarm);

// Waits for the warm-up to end. Once after each start, on the thread that started it.
void FinishShortcutPrewarm(ShortcutPrewarm* prewarm);
