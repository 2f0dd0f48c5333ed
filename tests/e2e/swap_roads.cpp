// Folders of the install tree swapped for a link to an outside folder while the worker runs: a
// quiet run of a test copy of the setup program (tests/e2e/swaps/, the product with
// link_swap.cpp) renames the folder aside at a moment of its undo journal and puts the link in
// its place. The write that follows is refused: exit 1603, the first failure of the log names the
// link, and nothing is written in, deleted from or put back into the outside folder, by the steps
// or by the undo. A table of cases, each a folder and a moment:
//
//   swap-fresh   on a machine without the product
//   swap-over    over an installation of the product
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "e2e.h"
#include "install/machine_snapshot.h"
#include "support/files.h"
#include "support/links.h"
#include "support/test_paths.h"

namespace e2e {
namespace {

constexpr wchar_t kSwappedEvent[] = L"QuillonLinkSwapped";
constexpr wchar_t kNoKey[] = L"SOFTWARE\\Quillon swap roads: no key";  // the snapshots take files alone

std::wstring SwapsExe() { return BuildPath(L"tests\\e2e\\swaps\\Quillon_Setup.exe"); }
std::wstring LogPath() { return SpecialFolder(CSIDL_DESKTOP) + L"\\quillon swap.log"; }
std::wstring Outside() { return L"C:\\outside of the product"; }

struct SwapCase {
  const wchar_t* folder;  // below the install folder; empty for it, "..": the vendor folder
  const wchar_t* at;      // the first moment of this kind, from this record on, at which it exists
};

std::wstring FolderOf(const SwapCase& c) {
  if (wcscmp(c.folder, L"..") == 0) return VendorFolder();
  if (c.folder[0] == L'\0') return InstallFolder();
  return InstallFolder() + L"\\" + c.folder;
}

// The outside folder: a user's file in it, a folder with another inside.
void MakeOutside() {
  RemoveTreeWithLinks(Outside());
  CreateDirectoryW(Outside().c_str(), nullptr);
  CreateDirectoryW((Outside() + L"\\notes").c_str(), nullptr);
  // Of the product's names too: a write or an undo that followed the link would meet them.
  Check(WriteAll(Outside() + L"\\user.txt", std::string("the user's own bytes\r\n")) &&
            WriteAll(Outside() + L"\\notes\\more.txt", std::string("and more of them")) &&
            WriteAll(Outside() + L"\\Readme.rtf", std::string("the user's readme")) &&
            WriteAll(Outside() + L"\\Tallen.exe", std::string("the user's Tallen.exe")) &&
            WriteAll(Outside() + L"\\default.ini", std::string("[the user's]")) &&
            WriteAll(Outside() + L"\\Uninst.exe", std::string("the user's Uninst.exe")),
        "the user's files outside");
}

void ForgetStagingFolders() {
  for (const std::wstring& folder : StagingFolders(L"Quillon_Setup")) RemoveTree(folder);
}

// The product installed by its own quiet run.
bool InstallQuietly() {
  Process run = Run(SetupCommand(L"/quiet"));
  const DWORD code = AwaitExit(run, "the quiet installation");
  Check(code == 0, "the earlier quiet installation ends 0, got " + std::to_string(code));
  return code == 0;
}

// One case: the copy run quietly with the swap named, then the machine put back without
// following the link.
void RunCase(const SwapCase& c, bool over) {
  const std::wstring folder = FolderOf(c);
  const std::string name = (over ? "over: " : "fresh: ") + Narrow(folder) + " at " + Narrow(c.at);
  Step(name.c_str());
  CleanMachine();
  ForgetStagingFolders();
  if (over && !InstallQuietly()) return;
  MakeOutside();
  const MachineSnapshot outside = TakeSnapshot({Outside()}, kNoKey);
  HANDLE swapped = CreateEventW(nullptr, TRUE, FALSE, kSwappedEvent);
  SetEnvironmentVariableW(L"QUILLON_SWAP_AT", c.at);
  SetEnvironmentVariableW(L"QUILLON_SWAP_FOLDER", folder.c_str());
  SetEnvironmentVariableW(L"QUILLON_SWAP_TO", Outside().c_str());
  DeleteFileW(LogPath().c_str());
  Process run = Run(L"\"" + SwapsExe() + L"\" /quiet /log \"" + LogPath() + L"\"");
  SetEnvironmentVariableW(L"QUILLON_SWAP_AT", nullptr);
  SetEnvironmentVariableW(L"QUILLON_SWAP_FOLDER", nullptr);
  SetEnvironmentVariableW(L"QUILLON_SWAP_TO", nullptr);
  const DWORD code = AwaitExit(run, name.c_str());
  const bool didSwap = WaitForSingleObject(swapped, 0) == WAIT_OBJECT_0;
  CloseHandle(swapped);
  Check(didSwap, name + ": the folder was swapped for the link");
  Check(code == 1603, name + ": exit code " + std::to_string(code) + ", want 1603");
  const std::string log = ReadLog(LogPath());
  const std::vector<std::string> failures = FailureLines(log);
  const std::string named = Utf8(folder) + ": error 4395";
  Check(!failures.empty() && failures[0].find(named) != std::string::npos,
        name + ": the first failure names the link (" + named + ")\n" + log);
  CheckLogHas(log, L"undone", name + ": the run was undone");
  const MachineSnapshot after = TakeSnapshot({Outside()}, kNoKey);
  Check(outside == after, name + ": the outside folder as it was\n" + SnapshotDifference(outside, after));
  // The link goes first, without following it; then the folder renamed aside and the rest.
  RemoveTreeWithLinks(folder);
  RemoveTree(folder + L".aside");
  CleanMachine();
  ForgetStagingFolders();
}

const SwapCase kFreshCases[] = {
    {L"..", L"step:0"},          // the vendor folder once it is made
    {L"", L"step:0"},            // the install folder once it is made
    {L"", L"record:5"},          // among the payload's copies, before a record is written
    {L"", L"step:9"},            // among the payload's copies, before a copy
    {L"Tallen", L"step:0"},      // a component folder as soon as it is made
    {L"Tallen\\extra", L"step:0"},  // a nested one
    {L"Morrow", L"step:0"},
    {L"Morrow\\extra", L"record:0"},
};

const SwapCase kOverCases[] = {
    {L"..", L"step:0"},             // before the first file is kept
    {L"", L"kept:0"},               // the install folder once the first file is kept
    {L"", L"step:6"},               // among the copies
    {L"Tallen", L"kept:0"},         // a component folder at the first kept file
    {L"Tallen\\extra", L"step:0"},
    {L"Morrow", L"kept:0"},
    {L"Morrow\\extra", L"record:0"},
};

}  // namespace

void SwapFreshRoad() {
  for (const SwapCase& c : kFreshCases) RunCase(c, false);
}

void SwapOverRoad() {
  for (const SwapCase& c : kOverCases) RunCase(c, true);
}

int RunSwapRoad(const Road& road) {
  road.steps();
  RemoveTreeWithLinks(Outside());
  DeleteFileW(LogPath().c_str());
  return g_Failures ? 1 : 0;
}

}  // namespace e2e
