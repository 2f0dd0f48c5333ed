// Entry point: the whole life of the setup program on its main thread.
#include <windows.h>

#include "base/bounded.h"
#include "journal/dead_run_recovery.h"
#include "journal/moot_operations.h"
#include "base/desktop_visible.h"
#include "base/exit_codes.h"
#include "log/install_log.h"
#include "identity/install_mutex.h"
#include "install/shortcut_prewarm.h"
#include "install/worker.h"
#include "payload/image_decode.h"
#include "payload/payload_table.h"
#include "payload/staging.h"
#include "resource.h"
#include "wizard/wizard_look.h"
#include "setup/close_programs.h"
#include "setup/command_line.h"
#include "setup/restart_programs.h"
#include "base/dll_search.h"
#include "identity/resource_strings.h"
#include "setup/run_log.h"
#include "setup/wizard_libraries.h"
#include "wizard/run_wizard.h"
#include "wizard/wizard.h"

namespace {

// No box at all is shown with /quiet, or where nobody can see the desktop.
bool NoBoxes(const SetupOptions& options) { return options.ui == SetupUi::kQuiet || !options.desktopVisible; }

// A passive run asks nothing and ends by itself: like a quiet one, it tells a start-up failure,
// another run in progress or a log it cannot create by its exit code (and its log) only, since a
// box would hold the deployment until someone answered it.
bool StartupBoxKeptAway(const SetupOptions& options) { return NoBoxes(options) || options.ui == SetupUi::kPassive; }

constexpr size_t kBoxCapacity = 2048;

// Below a box's own text, where this run's log is, when it has one; the text stays as it is when
// the line does not fit whole.
void AppendLogLocation(wchar_t* text, size_t capacity) {
  if (InstallLogPath()[0] == L'\0') return;
  wchar_t location[kPathCapacity + 128];
  wchar_t joined[kBoxCapacity];
  if (BoundedFormat(location, kPathCapacity + 128, LoadResString(IDS_LOG_LOCATION), InstallLogPath()) &&
      BoundedCopy(joined, kBoxCapacity, text) && BoundedAppend(joined, L"\n\n") && BoundedAppend(joined, location)) {
    BoundedCopy(text, capacity, joined);
  }
}

// The one box start-up shows: no owner, the product title as caption, OK only, no icon. A
// damaged payload says so, so that the user fetches a new copy rather than looking elsewhere.
void ShowStartupFailure(const SetupOptions& options, UINT textId = IDS_CANNOT_INSTALL) {
  if (StartupBoxKeptAway(options)) return;
  wchar_t text[kBoxCapacity];
  if (!BoundedCopy(text, LoadResString(textId))) text[0] = L'\0';
  AppendLogLocation(text, kBoxCapacity);
  MessageBoxW(nullptr, text, g_ProductTitle, MB_SYSTEMMODAL | MB_OK);
}

// The same box when the temporary folder is the cause: it names the folder and the system's
// text for the error, so that whoever reads it knows where to look.
void ShowTempFolderFailure(const SetupOptions& options, const TempFolderFailure& failure) {
  if (StartupBoxKeptAway(options)) return;
  wchar_t message[512];
  SystemErrorText(failure.failure.error, message, 512);
  wchar_t text[kBoxCapacity];
  if (!BoundedFormat(text, kBoxCapacity, LoadResString(IDS_TEMP_FOLDER_UNUSABLE), failure.tempFolder, message)) {
    ShowStartupFailure(options);  // never a cut text
    return;
  }
  AppendLogLocation(text, kBoxCapacity);
  MessageBoxW(nullptr, text, g_ProductTitle, MB_SYSTEMMODAL | MB_OK);
}

// A box of the unattended contract (another run, no log), its text formatted with arg.
void ShowNotice(const SetupOptions& options, UINT textId, const wchar_t* arg, UINT icon) {
  if (StartupBoxKeptAway(options)) return;
  wchar_t text[kBoxCapacity];
  if (!BoundedFormat(text, kBoxCapacity, LoadResString(textId), arg)) text[0] = L'\0';
  if (textId != IDS_LOG_FAILED) AppendLogLocation(text, kBoxCapacity);
  MessageBoxW(nullptr, text, g_ProductTitle, MB_OK | icon);
}

// The usage, after a refused command line followed by the argument that was refused; never for
// a passive run, which nobody may have to answer.
void ShowUsage(const SetupOptions& options) {
  if (StartupBoxKeptAway(options)) return;
  wchar_t text[2048];
  if (!BoundedCopy(text, LoadResString(IDS_USAGE))) text[0] = L'\0';
  // Then what the switches for running programs do; the usage alone when both do not fit.
  const size_t usageLength = wcslen(text);
  if (!BoundedAppend(text, L"\n\n") || !BoundedAppend(text, LoadResString(IDS_USAGE_PROGRAMS))) text[usageLength] = L'\0';
  // And their start again after the run, likewise whole or not at all.
  const size_t programsLength = wcslen(text);
  if (!BoundedAppend(text, L"\n\n") || !BoundedAppend(text, LoadResString(IDS_USAGE_RESTART))) text[programsLength] = L'\0';
  if (!options.valid) {
    wchar_t refused[512];
    if (BoundedFormat(refused, 512, LoadResString(IDS_REFUSED_ARGUMENT), options.refused)) {
      BoundedAppend(text, L"\n\n");
      BoundedAppend(text, refused);
    }
  }
  MessageBoxW(nullptr, text, g_ProductTitle, MB_OK | (options.valid ? MB_ICONINFORMATION : MB_ICONERROR));
}

int ExitCodeFor(WizardOutcome outcome) {
  switch (outcome) {
    case kWizardInstalled: return kExitSuccess;
    case kWizardFailed: return kExitFailure;
    case kWizardCancelled: break;
  }
  return kExitUserCancelled;
}

// The staged payload installed: without a window on this thread, or through the wizard. The
// mutex is *mutex's: a wizard that waits for its user lets it go meanwhile, so that unattended
// runs are not refused for as long as nobody answers it, and takes it again to install; only
// while its staging folder is announced as a live run's, which another run's recovery then
// leaves alone.
int InstallStaged(HINSTANCE instance, const SetupOptions& options, const StagedPayload& staged, HANDLE* mutex,
                  WizardLibraries* libraries, RunningPrograms* programs) {
  const StagingFolder& staging = staged.folder;
  if (options.ui == SetupUi::kQuiet) {
    LogLine(L"installing without a window");
    InstallOutcome outcome;  // logged as it happened: nobody is shown it
    // Nobody is there to close a program that holds a file: it is replaced at the restart, as
    // are the images of programs left running as asked.
    RestartChoices restart;
    restart.replaceHeld = true;
    restart.programs = programs;
    if (!RunInstallation(staging, &outcome, restart)) return kExitFailure;
    return outcome.atRestart != 0 ? kExitRestartRequired : kExitSuccess;
  }
  HMODULE richEdit = TakeWizardLibraries(libraries);
  if (!richEdit) {
    LogFailure(FailureOf(L"load the rich edit library", L"Riched20.dll", libraries->richEditError));
    ShowStartupFailure(options);
    return kExitFailure;
  }
  // The staging folder's mark keeps it from other runs' recovery while the wizard waits.
  const bool waits = options.ui == SetupUi::kWizard;
  if (waits) {
    ReleaseInstallMutex(*mutex);
    *mutex = nullptr;
  }
  // Its error is taken before the library is let go.
  // A passive run's programs were dealt with before it; the wizard's are at its Install click.
  WizardEnd wizard = RunWizard(instance, staging, options.ui == SetupUi::kPassive, waits ? mutex : nullptr, programs);
  FreeLibrary(richEdit);
  if (wizard.result == -1) {
    LogFailure(FailureOf(L"create the wizard", L"dialog 101", wizard.error));
    ShowStartupFailure(options);
    return kExitFailure;
  }
  if (wizard.outcome == kWizardInstalled && wizard.atRestart != 0) return kExitRestartRequired;
  return ExitCodeFor(wizard.outcome);
}

int LoggedExit(int exitCode) {
  LogLine(L"outcome: %s; exit code %d",
          exitCode == kExitSuccess        ? L"installed"
          : exitCode == kExitRestartRequired ? L"installed; what is held is replaced at the next restart"
          : exitCode == kExitUserCancelled  ? L"cancelled by the user"
                                            : L"failed",
          exitCode);
  CloseInstallLog();
  return exitCode;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictDllSearchToSystem();

  SetupOptions options = ParseOwnCommandLine();
  // Nobody can answer a box on a window station no person sees: none is shown, as with /quiet.
  options.desktopVisible = DesktopVisible();
  const bool desktopVisible = options.desktopVisible;
  ShowStringLoadWarnings(!NoBoxes(options));

  g_HeadingBrush = CreateSolidBrush(RGB(255, 255, 255));
  // A product name too long for the title leaves it cut at its capacity; it is still shown.
  ComposeProductTitle(g_ProductTitle, kProductTitleCapacity);

  // Nothing is staged for a command line that is refused or asks for the usage; nor where no
  // one would see the wizard or the usage.
  bool refused = true;
  wchar_t reason[kPathCapacity + 64];
  if (!options.valid) {
    BoundedFormat(reason, kPathCapacity + 64, L"refused argument: %s", options.refused);
  } else if (!desktopVisible && (options.help || options.ui == SetupUi::kWizard)) {
    BoundedCopy(reason, L"no visible desktop, so nobody could answer the setup program: "
                        L"run it with /quiet or /passive");
  } else {
    refused = false;
  }
  if (refused || options.help) {
    if (refused) WriteRefusalLog(options.logPath, reason, kExitInvalidCommandLine);
    ShowUsage(options);
    DeleteObject(g_HeadingBrush);
    return refused ? kExitInvalidCommandLine : kExitSuccess;
  }
  if (options.logPath[0] != L'\0' && LogPathInInstallFolder(options.logPath)) {
    ShowNotice(options, IDS_LOG_FAILED, options.logPath, MB_ICONERROR);
    DeleteObject(g_HeadingBrush);
    return kExitLogFailure;
  }

  // The largest row's decode, most of staging's time, writes nothing but memory: it starts here,
  // beside the mutex, the log and the recovery, which still come before anything is written.
  ImageDecode decoded;
  StartImageDecode(&decoded);

  // One installation at a time, held until the end of the run but while a wizard waits for its
  // user (InstallStaged); taken before the log is opened, so that a run refused here never
  // touches the running one's log.
  HANDLE mutex = AcquireInstallMutex();
  if (!mutex) {
    WriteRefusalLog(options.logPath, L"another installation or removal of the product is in progress",
                    kExitAlreadyRunning);
    ReleaseImageDecode(&decoded);
    ShowNotice(options, IDS_ALREADY_RUNNING, g_ProductTitle, MB_ICONWARNING);
    DeleteObject(g_HeadingBrush);
    return kExitAlreadyRunning;
  }
  // Without /log the run's own log goes to the temporary folder, and a run goes on without it.
  if (!OpenSetupLog(options.logPath)) {
    ReleaseImageDecode(&decoded);
    ReleaseInstallMutex(mutex);
    ShowNotice(options, IDS_LOG_FAILED, options.logPath, MB_ICONERROR);
    DeleteObject(g_HeadingBrush);
    return kExitLogFailure;
  }
  LogRunStart();
  // The mutex is held and the log open: no other run is alive, so what killed runs left is
  // undone and removed before anything changes.
  RecoverDeadRuns(PayloadFileOf(kRoleUninstaller));
  TakeBackMootRestartOperations(PayloadFileOf(kRoleUninstaller));

  // The wizard's icon and libraries load while staging runs.
  const bool wizard = options.ui != SetupUi::kQuiet;
  WizardLibraries libraries = {instance, nullptr, nullptr, ERROR_SUCCESS};
  if (wizard) StartLoadingWizardLibraries(&libraries, instance);
  // A quiet run goes straight on to the shortcuts: the shell link's first use overlaps staging.
  ShortcutPrewarm prewarm = {nullptr};
  if (!wizard) StartShortcutPrewarm(&prewarm);
  int exitCode = kExitFailure;
  // The product's programs this run closes, kept for their start again once it has succeeded.
  RunningPrograms programs;
  // Owned here for the rest of the run: the wizard, the worker and its journal work in it.
  StagedPayload staged = StagePayload(&decoded);
  FinishShortcutPrewarm(&prewarm);
  if (staged.result != kStaged) {
    // The box only once the loading thread is done: under Wine a box made while that thread
    // brings up the display driver was at times held up for longer than 20 seconds.
    HMODULE richEdit = wizard ? TakeWizardLibraries(&libraries) : nullptr;
    if (staged.result == kStagingTempFolderUnusable) {
      ShowTempFolderFailure(options, staged.tempFolderFailure);
    } else {
      ShowStartupFailure(options, staged.result == kStagingPayloadDamaged ? IDS_PAYLOAD_DAMAGED : IDS_CANNOT_INSTALL);
    }
    if (richEdit) FreeLibrary(richEdit);
  } else {
    // Unattended, nobody is asked: the product's own programs are asked to close before anything
    // changes. The wizard asks its user at the Install click instead (wizard/running_programs_box.h).
    if (options.ui != SetupUi::kWizard) CloseProductPrograms(options, &programs);
    exitCode = InstallStaged(instance, options, staged, &mutex, &libraries, &programs);
    if (exitCode == kExitSuccess) RestartClosedPrograms(programs, options);
  }

  DeleteObject(g_HeadingBrush);
  if (g_HeadingFont) DeleteObject(g_HeadingFont);
  // On every way out, also after a failed staging: what was staged goes with its folder.
  RemoveStagedPayload(&staged);
  ReleaseInstallMutex(mutex);
  return LoggedExit(exitCode);
}
