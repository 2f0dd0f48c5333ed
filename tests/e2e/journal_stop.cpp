// The journal moments of a test copy of the setup program: it stops at the one that
// QUILLON_STOP_AT names ("record:5", "step:5", "kept:5", "torn:5", "undo:3", "undo-mark:3",
// "commit", "committed"), tells the driver through the event "QuillonJournalStopped" and waits to
// be ended hard. "torn:5" writes record 5 in part and unflushed first, as a power cut would leave it.
// Linked in place of the product's version, which does nothing.
#include <windows.h>

#include <wchar.h>

#include "journal/journal_seam.h"

namespace {

struct StopAt {
  bool parsed = false;
  bool any = false;
  JournalMoment moment = kMomentRecord;
  bool torn = false;
  int index = 0;
};

StopAt Parse() {
  StopAt stop;
  stop.parsed = true;
  wchar_t text[64];
  DWORD length = GetEnvironmentVariableW(L"QUILLON_STOP_AT", text, 64);
  if (length == 0 || length >= 64) return stop;
  struct Name {
    const wchar_t* name;
    JournalMoment moment;
    bool torn;
  };
  const Name names[] = {{L"record", kMomentRecord, false}, {L"step", kMomentStep, false},
                        {L"kept", kMomentKept, false},     {L"torn", kMomentRecord, true},
                        {L"undo", kMomentUndo, false},     {L"undo-mark", kMomentUndoMark, false},
                        {L"commit", kMomentCommit, false}, {L"committed", kMomentCommitted, false}};
  wchar_t* colon = wcschr(text, L':');
  if (colon) *colon = L'\0';
  for (const Name& name : names) {
    if (wcscmp(text, name.name) != 0) continue;
    stop.any = true;
    stop.moment = name.moment;
    stop.torn = name.torn;
    stop.index = colon ? _wtoi(colon + 1) : -1;
  }
  return stop;
}

[[noreturn]] void Stop() {
  HANDLE stopped = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"QuillonJournalStopped");
  if (stopped) SetEvent(stopped);
  for (;;) Sleep(INFINITE);  // ended hard by the driver
}

}  // namespace

JournalSeamAction AtJournalMoment(JournalMoment moment, int index) {
  static StopAt stop;
  if (!stop.parsed) stop = Parse();
  if (!stop.any || (stop.index >= 0 && index != stop.index)) return kSeamGoOn;
  if (stop.torn) {
    if (moment == kMomentRecord) return kSeamTearRecord;
    if (moment == kMomentTorn) Stop();
    return kSeamGoOn;
  }
  if (moment == stop.moment) Stop();
  return kSeamGoOn;
}
