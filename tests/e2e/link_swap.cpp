// The journal moments of a test copy of the setup program that swaps a folder of the install tree
// for a link while it runs: at the first moment QUILLON_SWAP_AT names ("record:N", "step:N",
// "kept:N": that moment of record N or of the first later record) at which the folder
// QUILLON_SWAP_FOLDER exists, the folder is renamed to "<folder>.aside" and a link to the folder
// QUILLON_SWAP_TO put in its place; the event "QuillonLinkSwapped" then tells the driver, and the
// run goes on. Linked in place of the product's version, which does nothing.
#include <windows.h>

#include <wchar.h>

#include <string>

#include "journal/journal_seam.h"
#include "support/links.h"

namespace {

struct SwapAt {
  bool parsed = false;
  bool any = false;
  bool done = false;
  JournalMoment moment = kMomentStep;
  int index = 0;
  std::wstring folder, to;
};

std::wstring Variable(const wchar_t* name) {
  wchar_t text[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(name, text, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(text);
}

SwapAt Parse() {
  SwapAt swap;
  swap.parsed = true;
  std::wstring at = Variable(L"QUILLON_SWAP_AT");
  swap.folder = Variable(L"QUILLON_SWAP_FOLDER");
  swap.to = Variable(L"QUILLON_SWAP_TO");
  const size_t colon = at.find(L':');
  if (colon == std::wstring::npos || swap.folder.empty() || swap.to.empty()) return swap;
  const std::wstring name = at.substr(0, colon);
  struct Name {
    const wchar_t* name;
    JournalMoment moment;
  };
  const Name names[] = {{L"record", kMomentRecord}, {L"step", kMomentStep}, {L"kept", kMomentKept}};
  for (const Name& known : names) {
    if (name != known.name) continue;
    swap.any = true;
    swap.moment = known.moment;
    swap.index = _wtoi(at.c_str() + colon + 1);
  }
  return swap;
}

void Swap(const SwapAt& swap) {
  if (!MoveFileExW(swap.folder.c_str(), (swap.folder + L".aside").c_str(), 0)) return;
  if (!MakeLink(LinkKind::kFolder, swap.folder, swap.to)) return;
  HANDLE swapped = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"QuillonLinkSwapped");
  if (swapped) {
    SetEvent(swapped);
    CloseHandle(swapped);
  }
}

}  // namespace

JournalSeamAction AtJournalMoment(JournalMoment moment, int index) {
  static SwapAt swap;
  if (!swap.parsed) swap = Parse();
  if (!swap.any || swap.done || moment != swap.moment || index < swap.index || !IsFolder(swap.folder)) {
    return kSeamGoOn;
  }
  swap.done = true;
  Swap(swap);
  return kSeamGoOn;
}
