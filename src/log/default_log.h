#pragma once
// The log of a run that names none: in the temporary folder, one file a run, named
//   <program> <yyyymmdd-hhmmss.mmm>Z <version> <process id>.log      (the time in UTC)
// for example "Quillon_Setup 20270102-191500.250Z 5.1.0.26 4242.log", so that the names sort by
// the time of their runs. Only the newest few of a program are kept. The file is always new: it is
// made where no entry of its name exists, never through a link, and a run whose log cannot be
// made goes on without one.
#include <windows.h>

#include "identity/product_identity.h"

// The program word of the uninstaller's logs; the setup program's is kSetupProgramStem.
inline constexpr wchar_t kUninstallerLogProgram[] = QUILLON_PRODUCT_CODE L"_Uninst";

// How many of a program's logs stay in the temporary folder, this run's included.
constexpr int kDefaultLogsKept = 10;

// The name for a run of program at the moment utc in process, with attempt > 1 added as "-<n>"
// after the process for a name already taken. False when it does not fit.
bool DefaultLogName(const wchar_t* program, const SYSTEMTIME& utc, DWORD process, int attempt, wchar_t* name,
                    size_t capacity);

// True for a name DefaultLogName makes for program, with any time, version, process and attempt.
bool IsDefaultLogName(const wchar_t* name, const wchar_t* program);

// Deletes, in folder, all but the keep newest files named as program's logs. Nothing else: not a
// name of another form, not a folder, not a link or what it leads to, not a file with a second
// name, not a log that a run holds open.
void PruneDefaultLogs(const wchar_t* folder, const wchar_t* program, int keep);

// Names tried for one run, from its first on, before it goes without a log.
constexpr int kDefaultLogAttempts = 9;

// Makes the log of a run at the moment utc in folder, taking the first of its names that nothing
// holds yet, opens it as the run's log (install_log.h), shared as OpenInstallLog takes it, and
// prunes the older ones. False when none of its names can be made.
bool OpenDefaultLogIn(const wchar_t* folder, const wchar_t* program, const SYSTEMTIME& utc, bool shared);

// OpenDefaultLogIn for this moment and the temporary folder. False when the log cannot be made.
bool OpenDefaultLog(const wchar_t* program, bool shared);
