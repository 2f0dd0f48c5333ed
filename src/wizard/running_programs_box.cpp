#include "wizard/running_programs_box.h"

#include <wchar.h>

#include "base/bounded.h"
#include "base/failure.h"
#include "identity/install_folder.h"
#include "identity/resource_strings.h"
#include "identity/program_start.h"
#include "identity/running_programs.h"
#include "log/install_log.h"
#include "log/running_programs_log.h"
#include "resource.h"
#include "wizard/wizard_state.h"

namespace {

constexpr size_t kNamesCapacity = 2048;
constexpr size_t kBoxTextCapacity = 4096;

// Each program by its path below the install folder, one a line; those that do not fit whole
// are left for a last line of dots, so that the box never shows a cut name.
void ListNames(const RunningPrograms& found, const wchar_t* folder, wchar_t* names, size_t capacity) {
  size_t skip = wcslen(folder);
  if (skip > 0 && folder[skip - 1] != L'\\') ++skip;  // and the separator after it
  names[0] = L'\0';
  for (int i = 0; i < found.count; ++i) {
    const wchar_t* image = found.programs[i].image;
    const wchar_t* name = wcslen(image) > skip ? image + skip : image;
    const size_t length = wcslen(names);
    if ((i > 0 && !BoundedAppend(names, capacity - 4, L"\n")) || !BoundedAppend(names, capacity - 4, name)) {
      names[length] = L'\0';
      BoundedAppend(names, capacity, L"\n...");  // the 4 places kept for it
      return;
    }
  }
}

}  // namespace

bool SettleRunningPrograms(HWND window) {
  wchar_t folder[kPathCapacity];
  Failure failure;  // the worker's own first step names a folder that cannot be composed
  if (!ProductInstallFolder(folder, kPathCapacity, &failure)) return true;
  WizardSession* session = WizardSessionOf(window);
  RunningPrograms own;  // when the session keeps none
  RunningPrograms& found = session && session->closedPrograms ? *session->closedPrograms : own;
  if (session) session->job.restart = RestartChoices();  // what an earlier answer allowed
  ForgetRunningPrograms(&found);  // what an earlier click found, before the user went back
  FindRunningPrograms(folder, false, &found);
  if (found.count == 0) {
    LogRunningPrograms(found);
    return true;
  }
  wchar_t names[kNamesCapacity];
  wchar_t text[kBoxTextCapacity];
  ListNames(found, folder, names, kNamesCapacity);
  if (!BoundedFormat(text, kBoxTextCapacity, LoadResString(IDS_PROGRAMS_RUNNING), g_ProductTitle, names)) {
    text[0] = L'\0';
  }
  const int answer = MessageBoxW(window, text, g_ProductTitle, MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON1);
  if (answer == IDYES) {
    LogLine(L"the user chose to close the running programs and go on");
    // Read while they still run: those closed are started again the way they were.
    for (int i = 0; i < found.count; ++i) ReadProgramStart(&found.programs[i]);
    CloseRunningPrograms(folder, false, kProgramCloseWaitMs, ProgramPolicy::kAsk, &found);
  } else if (answer == IDNO) {
    LogLine(L"the user chose to go on without closing the running programs");
    CloseRunningPrograms(folder, false, kProgramCloseWaitMs, ProgramPolicy::kLeave, &found);
  } else {
    LogLine(L"%d programs of the product are running; the user chose to go back", found.count);
    return false;
  }
  LogRunningPrograms(found);
  // Either answer goes on with programs of the product that may still hold their files: what they
  // hold, and the images of those left running, are replaced at the restart, as the box said.
  if (session) {
    session->job.restart.replaceHeld = true;
    if (&found != &own) session->job.restart.programs = &found;
  }
  return true;
}
