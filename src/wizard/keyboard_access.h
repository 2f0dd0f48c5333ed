#pragma once
// What the template's control order alone does not give a person who uses only the keyboard:
// the licence text and the chosen radio button as tab stops, arrow keys that stay among the
// buttons, a licence that leaves Tab, Enter and Esc to the dialog, and Enter on whichever push
// button has the focus, however it got there.
#include <windows.h>

// Adjusts the controls' styles at run time; the template itself stays as authored.
void PrepareKeyboardAccess(HWND window);
// Keeps the one tab stop of the radio group on its checked button, as the dialog convention has
// it: Tab enters the group at the choice made, the arrow keys change it.
void KeepRadioTabStopOnChoice(HWND window);
// Moves the focus to a control as Tab would, so that a push button also becomes the default
// button and Enter presses it.
void FocusControl(HWND window, int id);
