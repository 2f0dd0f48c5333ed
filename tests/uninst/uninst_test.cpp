// The sample uninstaller's parts, in the test run's prefix: which command lines it accepts, the
// registration it trusts, what it removes and what it keeps, and its texts.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "item_list.h"
#include "messages.h"
#include "registration.h"
#include "removal.h"
#include "shortcuts.h"
#include "base/exit_codes.h"
#include "identity/install_folder.h"
#include "identity/product_identity.h"
#include "support/expected_texts.h"
#include "support/files.h"
#include "support/installed_tree.h"
#include "support/links.h"
#include "support/pending_renames.h"
#include "support/product_version.h"
#include "support/ui_language.h"
#include "uninst_resource.h"

namespace {

// Each part of the removal on a tree held for that part alone, as a test takes the parts one at a
// time; the uninstaller's own run holds the tree once for both (RunRemoval).
void RemoveInstalledFilesOnItsOwnHold(const std::wstring& install, RemovalReport* report) {
  // Both calls write to the same report, so findings add up across calls and across helpers. A
  // test that passes one report to this helper and then to the folder helper reads the sum of the
  // two steps, and a link met by both steps appears twice in it.
  HeldTree tree;
  HoldTreeForRemoval(install.c_str(), &tree, report);
  RemoveInstalledFiles(&tree, report);
  // Released before returning, so that the next helper can take the tree anew and the test can
  // look at the folders, rename them or clean them up without this hold in the way.
  ReleaseInstalledTree(&tree);
}

// The second step: what the file step leaves, the uninstaller and the emptied folders. The aside
// argument names a folder that a still running uninstaller is moved into, since its image cannot
// be deleted. With nullptr there is no such place, and
// AnUninstallerThatStaysInUseGoesAtTheNextRestart expects a file in use to be scheduled instead.
void RemoveInstallFolderOnItsOwnHold(const std::wstring& install, const wchar_t* aside, RemovalReport* report) {
  HeldTree tree;
  HoldTreeForRemoval(install.c_str(), &tree, report);
  RemoveInstallFolder(&tree, aside, report);
  ReleaseInstalledTree(&tree);
}

// As the first process puts the uninstaller back: the tree held as far as it is still there.
bool RestoreUninstallerOnItsOwnHold(const std::wstring& install, const wchar_t* moved) {
  // What the hold finds and why it may fail are not looked at here: the restore is meant to work
  // with part of the tree, or the whole of it, already gone, so its own result is the answer.
  HeldTree tree;
  EntryFound found = EntryFound::kAbsent;
  Failure failure;
  // The share mode leaves out FILE_SHARE_DELETE, the flag that by the Windows sharing rules would
  // let others rename or delete a folder while a handle to it is open.
  HoldInstalledTree(install.c_str(), FILE_SHARE_READ | FILE_SHARE_WRITE, &tree, &found, &failure);
  // Kept in a local, so that the tree is released before the result goes back to the test.
  const bool back = RestoreUninstaller(&tree, moved);
  ReleaseInstalledTree(&tree);
  return back;
}

// Set once in main, before the tests run, and null until then. Nothing that is initialised before
// main may read it.
const InterfaceLanguage* g_ui = nullptr;

// The three names of the registered command, in the order the command line gives them. The key
// name has to be the vendor prefix followed by the code, or the parser refuses the line, so the
// first and third belong together.
const wchar_t* const kKeyName = kUninstallKeyName;
const wchar_t* const kTitle = expected::kProductTitle;
const wchar_t* const kCode = kUninstallCode;

// A path without a backslash comes back whole: rfind then gives npos, and npos + 1 wraps to 0. So
// "setting.ini" stays "setting.ini", while "Tallen\extra\default.ini" gives "default.ini".
std::wstring PathFileName(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// Cuts each wide character to one char, which keeps plain ASCII readable and loses the rest. It
// serves failure messages alone; no expectation compares its result.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Takes the arguments by value, because the parser gets writable pointers into these very strings.
// They are gone when this returns, while the tests go on reading the request, so the request must
// hold its own copies of the names and of the log path.
UninstallRole Parse(std::vector<std::wstring> args, UninstallRequest* request) {
  std::vector<wchar_t*> argv;
  // For an empty string, &a[0] points at its terminator, so an empty name reaches the parser as a
  // real, empty argument. The array has no closing null pointer, unlike the one a program
  // receives, so the parser must go by the count.
  for (std::wstring& a : args) argv.push_back(&a[0]);
  return ParseUninstallArguments(static_cast<int>(argv.size()), argv.data(), request);
}

// ---- Command lines ----

TEST(UninstallArguments, TheRegisteredCommandIsAccepted) {
  UninstallRequest request;
  // The program's own name is argument 0, as in a real command line; the three names are arguments
  // 1 to 3.
  ASSERT_EQ(Parse({L"Uninst.exe", kKeyName, kTitle, kCode}, &request), UninstallRole::kFirst);
  EXPECT_STREQ(request.keyName, kKeyName);
  EXPECT_STREQ(request.title, kTitle);
  EXPECT_STREQ(request.code, kCode);
  EXPECT_FALSE(request.quiet);
  EXPECT_STREQ(request.logPath, L"");
  // The Japanese setup program registers its own title.
  EXPECT_EQ(Parse({L"Uninst.exe", kKeyName, expected::kJapaneseTitle, kCode}, &request), UninstallRole::kFirst);
}

// Each row's switches are appended to a complete, valid command, so a row that fails points at the
// switches and not at the names. Repeating a switch is harmless in these rows; the pairs that
// contradict each other stand in the refused table below.
TEST(UninstallArguments, DeploymentSwitchesFollowTheThreeNames) {
  const struct {
    const char* what;
    std::vector<std::wstring> switches;
    bool quiet;
    const wchar_t* log;
    // Both default to false, so the rows that say nothing of the running programs need not mention
    // them and still check that neither flag was set.
    bool forceClose = false;
    bool noClose = false;
  } cases[] = {
      {"quiet", {L"/quiet"}, true, L""},
      {"quiet, any case, with a dash", {L"-QUIET"}, true, L""},
      {"a log", {L"/log", L"C:\\my logs\\removal.log"}, false, L"C:\\my logs\\removal.log"},
      {"quiet and a log, either order", {L"/Log", L"r.log", L"/quiet"}, true, L"r.log"},
      {"the quiet command with /norestart, as engines append it", {L"/quiet", L"/norestart"}, true, L""},
      {"norestart first, any case", {L"-NoRestart", L"/log", L"r.log"}, false, L"r.log"},
      // Said twice, as msiexec takes it.
      {"quiet twice", {L"/quiet", L"-QUIET"}, true, L""},
      {"norestart twice", {L"/norestart", L"/norestart"}, false, L""},
      {"quiet and norestart twice each, a log between", {L"/quiet", L"/norestart", L"/log", L"r.log", L"/quiet",
       L"/NoRestart"}, true, L"r.log"},
      // A removal has no progress to show: /passive is taken as /quiet.
      {"passive", {L"/passive"}, true, L""},
      {"passive twice, with a log", {L"-Passive", L"/log", L"r.log", L"/PASSIVE"}, true, L"r.log"},
      // The product's running programs, as the setup program takes the switches.
      {"quiet, ending what does not close", {L"/quiet", L"/ForceCloseApplications"}, true, L"", true, false},
      {"quiet, leaving them running", {L"-nocloseapplications", L"/quiet"}, true, L"", false, true},
      {"force close twice, with a log", {L"/forcecloseapplications", L"/log", L"r.log", L"/FORCECLOSEAPPLICATIONS"},
       false, L"r.log", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::wstring> args = {L"Uninst.exe", kKeyName, kTitle, kCode};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    // A new request for each row, so that a flag or a log path set by the row before cannot make
    // this one pass.
    UninstallRequest request;
    // This assertion ends the whole test, not just the row, as the fields mean nothing when the
    // line was not accepted.
    ASSERT_EQ(Parse(args, &request), UninstallRole::kFirst);
    EXPECT_EQ(request.quiet, c.quiet);
    EXPECT_STREQ(request.logPath, c.log);
    EXPECT_EQ(request.forceClose, c.forceClose);
    EXPECT_EQ(request.noClose, c.noClose);
  }
  // The parser has to find the quiet switches even in a line it refuses, wherever they stand:
  // "/quiet" in the key name's place still silences the refusal. After "/log", a "/quiet" is not
  // taken as the file's name; it counts as the switch, which leaves the log without a file.
  // "/quiet" and "/passive" are refused together although each alone means the same to the
  // request.
  const struct {
    const char* what;
    std::vector<std::wstring> args;
    bool quiet;  // no box even for the refusal
  } refused[] = {
      {"a log twice", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/log", L"a.log", L"/log", L"b.log"}, false},
      {"quiet twice and a log twice", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/quiet", L"/log", L"a.log",
       L"/quiet", L"/log", L"b.log"}, true},
      {"a log without its file", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/log"}, false},
      {"a log followed by a switch", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/log", L"/quiet"}, true},
      {"an unknown switch", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/silent"}, false},
      {"quiet before the names", {L"Uninst.exe", L"/quiet", kKeyName, kTitle, kCode}, true},
      {"quiet with passive", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/quiet", L"/passive"}, true},
      {"passive with quiet", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/passive", L"/norestart", L"-quiet"}, true},
      {"passive with an unknown switch", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/passive", L"/bogus"}, true},
      {"passive without the names", {L"Uninst.exe", L"/passive"}, true},
      {"force close with no close", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/quiet", L"/forcecloseapplications",
       L"/nocloseapplications"}, true},
      {"no close with force close", {L"Uninst.exe", kKeyName, kTitle, kCode, L"-nocloseapplications",
       L"-forcecloseapplications"}, false},
      {"a close switch before the names", {L"Uninst.exe", L"/forcecloseapplications", kKeyName, kTitle, kCode}, false},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    UninstallRequest request;
    // An expectation rather than an assertion, so that one wrongly accepted line does not hide the
    // rows after it; the quiet flag is checked in either case.
    EXPECT_EQ(Parse(c.args, &request), UninstallRole::kRefused);
    EXPECT_EQ(request.quiet, c.quiet);
  }
}

// A refused command line still names its log, so that the refusal is written there.
TEST(UninstallArguments, ARefusedCommandLineKeepsItsLog) {
  // The log is read apart from the verdict: with too few names, or with an unknown switch after
  // it, the path is still kept. Of two logs the first stays, so "a.log" then "b.log" gives
  // "a.log". With no file after the switch, or another switch there, the path is empty.
  const struct {
    const char* what;
    std::vector<std::wstring> args;
    const wchar_t* log;
  } cases[] = {
      {"no names", {L"Uninst.exe", L"/quiet", L"/log", L"C:\\logs\\r.log"}, L"C:\\logs\\r.log"},
      {"two names", {L"Uninst.exe", kKeyName, kTitle, L"/log", L"r.log"}, L"r.log"},
      {"an unknown switch after the log", {L"Uninst.exe", kKeyName, kTitle, kCode, L"-LOG", L"r.log", L"/x"}, L"r.log"},
      {"the first of two logs", {L"Uninst.exe", kKeyName, kTitle, kCode, L"/log", L"a.log", L"/log", L"b.log"},
       L"a.log"},
      {"a log without its file", {L"Uninst.exe", L"/log"}, L""},
      {"a log followed by a switch", {L"Uninst.exe", L"/log", L"/quiet"}, L""},
      {"no log", {L"Uninst.exe", L"/quiet"}, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UninstallRequest request;
    ASSERT_EQ(Parse(c.args, &request), UninstallRole::kRefused);
    EXPECT_STREQ(request.logPath, c.log);
  }
}

TEST(UninstallArguments, EverythingElseIsRefused) {
  const std::wstring longTitle(64, L'a');
  // With the six characters of "VELTO_" this makes a key name of 256 characters, one more than the
  // 255 the registry allows. The code itself stays under that limit, so the check has to look at
  // the whole key name.
  const std::wstring longCode(250, L'c');
  // Where a row tests the characters or the length of the code, its key is still the prefix plus
  // that same code. The two then match, and the refusal must come from what the row names and not
  // from the comparison of key and code. The title rows likewise keep a valid key and code.
  const struct {
    const char* why;
    std::vector<std::wstring> args;
  } cases[] = {
      {"no arguments", {L"Uninst.exe"}},
      {"one", {L"Uninst.exe", kKeyName}},
      {"two", {L"Uninst.exe", kKeyName, kTitle}},
      {"four", {L"Uninst.exe", kKeyName, kTitle, kCode, L"more"}},
      {"key of another code", {L"Uninst.exe", L"VELTO_OtherVer.1", kTitle, kCode}},
      {"key without the vendor word", {L"Uninst.exe", kCode, kTitle, kCode}},
      {"key and code leave the Uninstall path", {L"Uninst.exe", L"VELTO_..\\..\\Run", kTitle, L"..\\..\\Run"}},
      {"code with a quote", {L"Uninst.exe", L"VELTO_Q\"x", kTitle, L"Q\"x"}},
      {"code with a control character", {L"Uninst.exe", L"VELTO_Q\nx", kTitle, L"Q\nx"}},
      {"key name over the registry's limit", {L"Uninst.exe", L"VELTO_" + longCode, kTitle, longCode}},
      {"empty key", {L"Uninst.exe", L"", kTitle, kCode}},
      {"empty title", {L"Uninst.exe", kKeyName, L"", kCode}},
      {"empty code", {L"Uninst.exe", L"VELTO_", kTitle, L""}},
      {"title with a backslash", {L"Uninst.exe", kKeyName, L"..\\..\\Windows\\x", kCode}},
      {"title with a slash", {L"Uninst.exe", kKeyName, L"a/b", kCode}},
      {"title with a drive", {L"Uninst.exe", kKeyName, L"C:x", kCode}},
      {"title with a wildcard", {L"Uninst.exe", kKeyName, L"Lock*", kCode}},
      {"title with a question mark", {L"Uninst.exe", kKeyName, L"Lock?", kCode}},
      {"title with a quote", {L"Uninst.exe", kKeyName, L"Lock\"", kCode}},
      {"title with angle brackets", {L"Uninst.exe", kKeyName, L"<Lock>", kCode}},
      {"title with a bar", {L"Uninst.exe", kKeyName, L"Lock|x", kCode}},
      {"title with a control character", {L"Uninst.exe", kKeyName, L"Lock\tx", kCode}},
      {"title .", {L"Uninst.exe", kKeyName, L".", kCode}},
      {"title ..", {L"Uninst.exe", kKeyName, L"..", kCode}},
      {"title ending in a dot", {L"Uninst.exe", kKeyName, L"Lockmere.", kCode}},
      {"title ending in a blank", {L"Uninst.exe", kKeyName, L"Lockmere ", kCode}},
      {"title longer than the setup program's", {L"Uninst.exe", kKeyName, longTitle, kCode}},
      {"switch of the working copy without handles", {L"Uninst.exe", L"/continue", kKeyName, kTitle, kCode}},
  };
  for (const auto& c : cases) {
    UninstallRequest request;
    EXPECT_EQ(Parse(c.args, &request), UninstallRole::kRefused) << c.why;
  }
}

// The working copy gets its handles as decimal numbers on its command line, so the parser must
// make sure that each number is an open handle of the right kind before the program uses it. The
// test works on real handles of its own process.
TEST(UninstallArguments, TheWorkingCopyNeedsAPipeAndAProcessItWasGiven) {
  HANDLE reading = nullptr, writing = nullptr;
  ASSERT_TRUE(CreatePipe(&reading, &writing, nullptr, 0));
  HANDLE self = nullptr;
  // GetCurrentProcess returns a pseudo handle, a constant and not an entry in the handle table, so
  // a real handle is made from it. SYNCHRONIZE is the right needed to wait for a process to end,
  // and the parser must be content with no more than that.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE,
                              FALSE, 0));
  // An open, valid handle of another kind: it gets past a check that merely asks whether the
  // handle exists, so refusing it needs a look at the type.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Writes a handle the way the command line carries it: its value as an unsigned decimal number
  // with no prefix.
  auto number = [](HANDLE h) { return std::to_wstring(reinterpret_cast<ULONG_PTR>(h)); };

  UninstallRequest request;
  ASSERT_EQ(Parse({L"Uninst.exe", L"/continue", number(writing), number(self), kKeyName, kTitle, kCode}, &request),
            UninstallRole::kWorkingCopy);
  EXPECT_EQ(request.reportPipe, writing);
  EXPECT_EQ(request.firstProcess, self);
  EXPECT_STREQ(request.title, kTitle);

  // Each row spoils one of the two numbers and leaves the other valid. The number for a missing
  // handle, 1048572, is a multiple of four as handle values are (4 x 262143), so its form gives no
  // reason to refuse it.
  const struct {
    const char* why;
    std::wstring pipe, process;
  } refused[] = {
      {"not a number", L"pipe", number(self)},
      {"a sign", L"-" + number(writing), number(self)},
      {"trailing text", number(writing) + L"x", number(self)},
      {"zero", L"0", number(self)},
      {"a handle this process does not have", L"1048572", number(self)},
      {"an event where the pipe belongs", number(event), number(self)},
      {"no process", number(writing), L"1048572"},
  };
  for (const auto& r : refused) {
    // The same two handles go through parse after parse, and a valid command follows further down.
    // The parser must therefore leave them open, also when it refuses the line; closing them would
    // make the later command fail.
    EXPECT_EQ(Parse({L"Uninst.exe", L"/continue", r.pipe, r.process, kKeyName, kTitle, kCode}, &request),
              UninstallRole::kRefused)
        << r.why;
  }
  // The names are checked as for the registered command.
  EXPECT_EQ(Parse({L"Uninst.exe", L"/continue", number(writing), number(self), kKeyName, L"a\\b", kCode}, &request),
            UninstallRole::kRefused);

  // The folder remover's signal, when given, is a pipe too; without it there is none.
  EXPECT_EQ(request.folderRemover, nullptr);
  HANDLE signalRead = nullptr, signal = nullptr;
  ASSERT_TRUE(CreatePipe(&signalRead, &signal, nullptr, 0));
  // The optional pair stands between the two handles and the names, and the deployment switches
  // still come last. The checks below make sure that the names did not shift by the two extra
  // arguments.
  ASSERT_EQ(Parse({L"Uninst.exe", L"/continue", number(writing), number(self), L"/remover", number(signal), kKeyName,
                   kTitle, kCode, L"/quiet"},
                  &request),
            UninstallRole::kWorkingCopy);
  EXPECT_EQ(request.folderRemover, signal);
  EXPECT_STREQ(request.code, kCode);
  EXPECT_TRUE(request.quiet);
  // The signal's number is held to the same test as the pipe's: an event, zero, a handle that is
  // not open and a text that is no number are all refused, rather than taken as "no folder
  // remover".
  const std::wstring notSignals[] = {number(event), L"0", L"1048572", L"x"};
  for (const std::wstring& notSignal : notSignals) {
    EXPECT_EQ(Parse({L"Uninst.exe", L"/continue", number(writing), number(self), L"/remover", notSignal, kKeyName,
                     kTitle, kCode},
                    &request),
              UninstallRole::kRefused)
        << Narrow(notSignal);
  }
  // Without its handle, the switch is read as a name: too few of them.
  EXPECT_EQ(Parse({L"Uninst.exe", L"/continue", number(writing), number(self), L"/remover", kKeyName, kTitle, kCode},
                  &request),
            UninstallRole::kRefused);
  CloseHandle(signalRead);
  CloseHandle(signal);
  CloseHandle(event);
  CloseHandle(self);
  CloseHandle(reading);
  CloseHandle(writing);
}

// ---- The registration ----

const wchar_t kTestKeyName[] = L"VELTO_UninstTestVer.1";
// Must end in kTestKeyName: the functions under test are given the name and find the key
// themselves, while the fixture writes and deletes by this full path. The name is the tests' own,
// so these tests leave the product's entry alone.
const wchar_t kTestKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO_UninstTestVer.1";

// Deletes the key before each test as well as after it, so that an entry left by a run that was
// cut short does not turn the "no key" case around. The result is ignored, as the key is usually
// absent. Writing under HKEY_LOCAL_MACHINE needs administrator rights.
class UninstallRegistration : public ::testing::Test {
 protected:
  void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKeyPath); }
  void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKeyPath); }

  // Creates the key on the first call and opens the existing one later, so a test can build an
  // entry value by value. The assertion inside ends this helper only; the test that called it goes
  // on, with the failure recorded.
  static void Write(const wchar_t* name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kTestKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator, as REG_SZ data should: a text of 4
    // characters is written as 10 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
};

TEST_F(UninstallRegistration, ReadsTheTwoValuesItTrusts) {
  // One object is passed through a row of states that build on each other: no key, a key with a
  // title alone, both values, then a folder of the wrong type and one that is too long. The order
  // of the steps matters.
  Registration registration;
  EXPECT_FALSE(ReadRegistration(kTestKeyName, &registration)) << "no key";
  Write(L"DisplayName", kTitle);
  EXPECT_FALSE(ReadRegistration(kTestKeyName, &registration)) << "no InstallLocation";
  const std::wstring installFolder = std::wstring(L"C:\\Program Files\\VELTO\\") + expected::kInstallFolderName;
  Write(L"InstallLocation", installFolder);
  ASSERT_TRUE(ReadRegistration(kTestKeyName, &registration));
  EXPECT_STREQ(registration.installFolder, installFolder.c_str());
  EXPECT_STREQ(registration.displayName, kTitle);

  // A number where the folder belongs, or a folder too long for the buffer, is not trusted.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKeyPath, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  DWORD number = 5;
  // Setting a value under an existing name replaces its type too, so the folder that was read a
  // moment ago is now a REG_DWORD.
  RegSetValueExW(key, L"InstallLocation", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  RegCloseKey(key);
  EXPECT_FALSE(ReadRegistration(kTestKeyName, &registration));
  // Three characters more than the buffer's whole capacity, before the terminator is counted. A
  // shortened path would name another folder, so the read has to fail instead of cutting it.
  Write(L"InstallLocation", L"C:\\" + std::wstring(kLongPathCapacity, L'x'));
  EXPECT_FALSE(ReadRegistration(kTestKeyName, &registration));
}

TEST_F(UninstallRegistration, DeletesOnlyItsOwnKey) {
  Write(L"DisplayName", kTitle);
  HKEY uninstall = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_READ, &uninstall),
            ERROR_SUCCESS);
  // Counts the subkeys of the Uninstall key, the fifth parameter of RegQueryInfoKeyW, before and
  // after the deletion. Exactly one fewer shows that the neighbouring entries stayed; a program
  // that registers itself between the two counts would upset this.
  DWORD before = 0, after = 0;
  RegQueryInfoKeyW(uninstall, nullptr, nullptr, nullptr, &before, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  EXPECT_EQ(DeleteRegistration(kTestKeyName), ERROR_SUCCESS);
  RegQueryInfoKeyW(uninstall, nullptr, nullptr, nullptr, &after, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
  RegCloseKey(uninstall);
  EXPECT_EQ(after, before - 1);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTestKeyPath, 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(DeleteRegistration(kTestKeyName), ERROR_SUCCESS) << "an entry already gone";

  // The key no longer exists at this point, so the description must be composed from the name and
  // cannot depend on the entry being there.
  wchar_t described[512];
  ASSERT_TRUE(DescribeRegistration(kTestKeyName, described, 512));
  EXPECT_STREQ(described,
               L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VELTO_UninstTestVer.1");
}

TEST(UninstallFolders, SameFolderIgnoresCaseAndATrailingSeparatorOnly) {
  const std::wstring temp = TempFolder() + L"SameFolderProbe";
  // The result is not checked, since a folder left by an earlier run serves just as well.
  CreateDirectoryW(temp.c_str(), nullptr);
  EXPECT_TRUE(SameFolder(temp.c_str(), (temp + L"\\").c_str()));
  std::wstring upper = temp;
  // CharUpperW changes the text in place, so it needs the string's own writable buffer.
  CharUpperW(&upper[0]);
  EXPECT_TRUE(SameFolder(temp.c_str(), upper.c_str()));
  // This name begins with the whole of the first one, as does the subfolder in the next line. A
  // comparison that stopped at the end of the shorter path would take them for the same folder.
  EXPECT_FALSE(SameFolder(temp.c_str(), (temp + L"2").c_str()));
  EXPECT_FALSE(SameFolder(temp.c_str(), (temp + L"\\sub").c_str()));
  EXPECT_FALSE(SameFolder(L"C:\\Program Files\\VELTO", L"C:\\Program Files"));
  RemoveDirectoryW(temp.c_str());
}

// The working copy trusts no caller: the entry it is pointed at must be the product's, with the
// title it was registered with and the product's own install folder of this machine.
TEST(UninstallVerification, OnlyTheProductsEntryInItsOwnFolderIsTrusted) {
  wchar_t folder[kLongPathCapacity];
  Failure failure;
  ASSERT_TRUE(ProductInstallFolder(folder, kLongPathCapacity, &failure));
  wchar_t programFiles[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles), S_OK);
  // The expected folder is also composed separately in the next line, from the system's Program
  // Files folder, so that the rows below do not merely compare the function with itself.
  const std::wstring product = folder;
  EXPECT_EQ(product, std::wstring(programFiles) + L"\\VELTO\\" + expected::kInstallFolderName);
  std::wstring upper = product + L"\\";
  CharUpperW(&upper[0]);
  wchar_t documents[MAX_PATH];
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, documents), S_OK);

  const std::wstring otherKey = std::wstring(kUninstallRoot) + L"\\VELTO_OtherVer.1";
  // The locations are texts as someone could write them into the registry. Some look right at
  // first: "a way out" begins with the product's folder, but its two steps up lead from VELTO and
  // the install folder to Program Files itself, and "the vendor folder" is the product's path cut
  // at its last backslash.
  const struct {
    const char* why;
    const wchar_t* keyName;
    const wchar_t* code;
    std::wstring installLocation;
    const wchar_t* displayName;
    bool trusted;
    RegistrationCheck check;  // what the first process is told
  } cases[] = {
      {"the product's entry", kUninstallKeyName, kUninstallCode, product, kTitle, true, RegistrationCheck::kTrusted},
      {"another case and a trailing separator", kUninstallKeyName, kUninstallCode, upper, kTitle, true,
       RegistrationCheck::kTrusted},
      {"the user's documents", kUninstallKeyName, kUninstallCode, documents, kTitle, false,
       RegistrationCheck::kNotTheProductsFolder},
      {"the vendor folder", kUninstallKeyName, kUninstallCode, product.substr(0, product.rfind(L'\\')), kTitle, false,
       RegistrationCheck::kNotTheProductsFolder},
      {"a folder inside the install folder", kUninstallKeyName, kUninstallCode, product + L"\\Tallen", kTitle, false,
       RegistrationCheck::kNotTheProductsFolder},
      {"a way out of the install folder", kUninstallKeyName, kUninstallCode, product + L"\\..\\..", kTitle, false,
       RegistrationCheck::kNotTheProductsFolder},
      {"a relative folder", kUninstallKeyName, kUninstallCode, std::wstring(L"VELTO\\") + expected::kInstallFolderName,
       kTitle, false, RegistrationCheck::kNotTheProductsFolder},
      {"another title", kUninstallKeyName, kUninstallCode, product, L"Other Ver.1", false,
       RegistrationCheck::kNotTheRegisteredTitle},
      {"another product's key", L"VELTO_OtherVer.1", L"OtherVer.1", product, kTitle, false,
       RegistrationCheck::kNotTheProductsKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::wstring path = std::wstring(kUninstallRoot) + L"\\" + c.keyName;
    HKEY key = nullptr;
    // For most rows this is the product's real key name, as the check accepts no other. An entry
    // of the installed product in this prefix would be overwritten here and deleted at the end of
    // the row, so the test belongs in a prefix of its own.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& value : {std::make_pair(L"InstallLocation", c.installLocation),
                              std::make_pair(L"DisplayName", std::wstring(c.displayName))}) {
      RegSetValueExW(key, value.first, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.second.c_str()),
                     static_cast<DWORD>((value.second.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
    UninstallRequest request = {};
    wcscpy(request.keyName, c.keyName);
    // The request keeps the product's title in every row. In the "another title" row it is the
    // registered DisplayName that differs, so the check must compare the command line with the
    // registry and not either of them alone.
    wcscpy(request.title, kTitle);
    wcscpy(request.code, c.code);
    Registration registration;
    // The two functions get separate result objects, so neither can lean on what the other filled
    // in. They must agree: in the table, the plain answer is true exactly where the detailed one
    // is kTrusted.
    EXPECT_EQ(VerifyRegistration(request, &registration), c.trusted);
    Registration checked;
    EXPECT_EQ(CheckRegistration(request, &checked), c.check);
    if (c.trusted) {
      // In the second row the registry holds the path in capitals with a separator at its end, yet
      // the folder handed on must be spelled exactly as the product's own. The removal thus works
      // from a path the program made, not from text read out of the registry.
      EXPECT_EQ(std::wstring(registration.installFolder), product) << "the composed folder, not the text";
    }
    // Removed within the loop, so that the next row does not find values of this one.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  }
}

// ---- What is removed and what is kept ----

const std::vector<std::wstring> kTree = InstalledFiles();
// A swap that hits the wrong moment is a matter of chance, so the race is run many times. Fewer
// runs make the test quicker and less likely to notice a mistake.
constexpr int kSwapRuns = 20;

// Builds a small installed tree under the temporary folder: a base folder, a vendor folder named
// VELTO and the install folder within it. The vendor folder's name matters, as the removal takes
// an empty parent with it only under that name; the base folder is there to show that nothing
// above it goes.
class UninstallRemoval : public ::testing::Test {
 protected:
  std::wstring base_, vendor_, install_;

  void SetUp() override {
    base_ = TempFolder() + L"uninst-removal";
    vendor_ = base_ + L"\\VELTO";
    install_ = vendor_ + L"\\" + expected::kInstallFolderName;
    BuildTree();
  }
  // The variant for trees with links, because several of these tests leave a link behind whose
  // target is not to be emptied by way of the link.
  void TearDown() override { RemoveTreeWithLinks(base_); }

  // The installed tree, made anew.
  void BuildTree() {
    // Clears away what came before, so a test can call this again for each row of its table and
    // start from a full tree. Everything a test puts under the base folder goes with it.
    RemoveTreeWithLinks(base_);
    // CreateDirectoryW makes one level at a time, so the parents come first. LayoutFolders must
    // keep to the same order for the loop that follows.
    for (const std::wstring& folder : {base_, vendor_, install_}) ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (const std::wstring& folder : LayoutFolders()) {
      ASSERT_TRUE(CreateDirectoryW((install_ + L"\\" + folder).c_str(), nullptr));
    }
    for (const std::wstring& name : kTree) ASSERT_TRUE(WriteAll(install_ + L"\\" + name, "x"));
  }
};

TEST_F(UninstallRemoval, TheWholeTreeGoesAndTheVendorFolderWithIt) {
  // A file the user made read-only is removed all the same; so is a root copy the layout left.
  SetFileAttributesW((install_ + L"\\Readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(WriteAll(install_ + L"\\Tallen.exe", "left by the layout"));
  RemovalReport report;
  // The removal has two steps. This one takes the product's files and the emptied folders but
  // leaves Uninst.exe, which may still be running; the folder step then takes the uninstaller, the
  // install folder and an empty vendor folder.
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_EQ(report.kept.count, 0) << report.kept.text;
  EXPECT_EQ(FolderEntries(install_), std::vector<std::wstring>{L"Uninst.exe"}) << "only the running uninstaller";

  RemoveInstallFolderOnItsOwnHold(install_, nullptr, &report);
  // The report has gathered both steps by now, so a zero here covers the file step as well.
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_EQ(report.atRestart.count, 0);
  EXPECT_FALSE(Exists(install_));
  EXPECT_FALSE(Exists(vendor_));
  EXPECT_TRUE(IsFolder(base_)) << "nothing above the vendor folder";
}

TEST_F(UninstallRemoval, AFileOfTheUsersStaysWithTheFoldersThatHoldIt) {
  ASSERT_TRUE(WriteAll(install_ + L"\\Tallen\\extra\\my notes.txt", "mine"));
  RemovalReport report;
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  RemoveInstallFolderOnItsOwnHold(install_, nullptr, &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_EQ(ReadAll(install_ + L"\\Tallen\\extra\\my notes.txt"), std::vector<unsigned char>({'m', 'i', 'n', 'e'}));
  EXPECT_EQ(FolderEntries(install_ + L"\\Tallen\\extra"), std::vector<std::wstring>{L"my notes.txt"});
  EXPECT_EQ(FolderEntries(install_ + L"\\Tallen"), std::vector<std::wstring>{L"extra"});
  EXPECT_EQ(FolderEntries(install_), std::vector<std::wstring>{L"Tallen"}) << "Morrow and the uninstaller went";
  EXPECT_EQ(report.kept.count, 3) << report.kept.text;  // Tallen\extra, Tallen, the install folder
  EXPECT_NE(wcsstr(report.kept.text, (install_ + L"\\Tallen\\extra").c_str()), nullptr);
  // It still holds the install folder, so it cannot go either, but it is not among the three kept
  // folders counted above.
  EXPECT_TRUE(IsFolder(vendor_));
}

TEST_F(UninstallRemoval, AFileInUseIsNamedAndTheRestGoes) {
  const std::wstring held = install_ + L"\\Tallen\\Tallen.exe";
  // Opened without FILE_SHARE_DELETE, so an attempt to delete the file ends in a sharing
  // violation, much as with a document another program has open.
  HANDLE open = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  RemovalReport report;
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  CloseHandle(open);
  EXPECT_EQ(report.failed.count, 1);
  // Each item in a list is preceded by a line break, so a list of one is a line break and the
  // path. The folder Tallen also stays, as it holds the file, but the count of one shows that it
  // is not reported as a failure of its own.
  EXPECT_STREQ(report.failed.text, (L"\n" + held).c_str());
  EXPECT_TRUE(Exists(held));
  EXPECT_FALSE(Exists(install_ + L"\\Lockmere.exe"));
  EXPECT_FALSE(Exists(install_ + L"\\Morrow"));
  EXPECT_FALSE(Exists(install_ + L"\\Tallen\\extra"));
}

TEST_F(UninstallRemoval, OnlyAnEmptyFolderNamedVELTOIsTakenAsTheVendorFolder) {
  // Another product of the maker keeps the vendor folder.
  ASSERT_TRUE(CreateDirectoryW((vendor_ + L"\\Other_Ver.1").c_str(), nullptr));
  RemovalReport report;
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  RemoveInstallFolderOnItsOwnHold(install_, nullptr, &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_FALSE(Exists(install_));
  EXPECT_TRUE(IsFolder(vendor_ + L"\\Other_Ver.1"));

  // An install folder elsewhere never takes its parent with it.
  const std::wstring other = base_ + L"\\Elsewhere";
  const std::wstring folder = other + L"\\" + expected::kInstallFolderName;
  ASSERT_TRUE(CreateDirectoryW(other.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // Just the uninstaller, as the file step would have left it; this part of the test runs the
  // folder step alone.
  ASSERT_TRUE(WriteAll(folder + L"\\Uninst.exe", "x"));
  RemovalReport second;
  RemoveInstallFolderOnItsOwnHold(folder, nullptr, &second);
  EXPECT_FALSE(Exists(folder));
  EXPECT_TRUE(IsFolder(other));
}

TEST_F(UninstallRemoval, AnUninstallerThatStaysInUseGoesAtTheNextRestart) {
  // The list of pending operations belongs to the whole system and outlives a test run. It is
  // emptied first, so that the searches below cannot find old entries, and again at the end, so
  // that no later restart acts on these.
  ForgetPendingRenames();
  const std::wstring uninstaller = install_ + L"\\Uninst.exe";
  RemovalReport report;
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  // Without FILE_SHARE_DELETE the file can be neither deleted nor renamed, so scheduling it for
  // the restart is all that is left.
  HANDLE open = CreateFileW(uninstaller.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  RemoveInstallFolderOnItsOwnHold(install_, nullptr, &report);
  CloseHandle(open);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_EQ(report.atRestart.count, 2) << report.atRestart.text;  // the uninstaller, then its folder
  const std::wstring pending = PendingRenames();
  size_t file = pending.find(uninstaller + L"||");
  // The two bars after the path make sure that the folder's own entry is found. Without them the
  // search would stop at the uninstaller's entry, whose path begins with the same text, and the
  // comparison of the two positions would prove nothing.
  size_t folder = pending.find(install_ + L"||");
  EXPECT_NE(file, std::wstring::npos) << "scheduled: " << std::string(pending.begin(), pending.end());
  EXPECT_NE(folder, std::wstring::npos);
  // Windows works through the list in order at the restart, and a folder can be deleted only once
  // it is empty. The uninstaller must therefore come before the install folder, and that before
  // the vendor folder.
  EXPECT_LT(file, folder) << "the file goes before its folder";
  // The vendor folder is scheduled as well, though the count of two above does not include it.
  size_t vendor = pending.find(vendor_ + L"||");
  EXPECT_NE(vendor, std::wstring::npos) << "the vendor folder, which holds nothing else, goes then too";
  EXPECT_LT(folder, vendor);
  EXPECT_TRUE(IsFolder(vendor_)) << "the vendor folder is not empty yet";
  ForgetPendingRenames();
}

// Shows which list decides. Anything that failed makes the outcome a failure, even with something
// left for the restart; next comes the restart; kept files and links change nothing. A flag apart
// from these lists, blocked, is covered with the links in place of the product's folders.
TEST(UninstallOutcome, TheExitCodeSaysWhatIsLeft) {
  const struct {
    const char* why;
    bool failed, kept, links, atRestart;
    DWORD want;
  } cases[] = {
      {"everything gone", false, false, false, false, kExitSuccess},
      {"only the user's files and links kept", false, true, true, false, kExitSuccess},
      {"something goes at the restart", false, true, false, true, kExitRestartRequired},
      {"something stays", true, false, false, false, kExitFailure},
      {"something stays, something goes at the restart", true, false, false, true, kExitFailure},
  };
  for (const auto& c : cases) {
    RemovalReport report;
    // The paths are made up and need not exist: the outcome depends on whether a list has an item,
    // not on what the item is.
    if (c.failed) AddItem(&report.failed, L"C:\\a");
    if (c.kept) AddItem(&report.kept, L"C:\\b");
    if (c.links) AddItem(&report.links, L"C:\\c");
    if (c.atRestart) AddItem(&report.atRestart, L"C:\\d");
    EXPECT_EQ(RemovalOutcome(report), c.want) << c.why;
  }
}

// A copy of this test program started as the installed uninstaller, running as the first process
// does while the working copy removes the tree: its image can be moved, not deleted.
struct RunningUninstaller {
  // Zeroed, because a null process handle is how Started and End tell that nothing was started,
  // whether the copy failed or the process could not be created.
  PROCESS_INFORMATION process{};
  explicit RunningUninstaller(const std::wstring& path) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // FALSE lets the copy replace the placeholder file that the tree has under this name.
    if (!CopyFileW(self, path.c_str(), FALSE)) return;
    // The path is quoted because it may contain blanks. With the switch, the copy receives exactly
    // two arguments, which is what main looks for before it would run any tests.
    std::wstring command = L"\"" + path + L"\" --hold-image";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // CreateProcessW may write to the command line, so it gets the string's own buffer and not a
    // constant.
    CreateProcessW(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
  }
  bool Started() const { return process.hProcess != nullptr; }
  // Can be called more than once: the handle is cleared at the end, so the destructor does nothing
  // after an explicit call. It waits for the process to be gone, as the image file cannot be
  // deleted before that.
  void End() {
    if (!process.hProcess) return;
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    process.hProcess = nullptr;
  }
  // Also runs when an assertion leaves the test early, so that the process does not keep the tree
  // from being cleaned up.
  ~RunningUninstaller() { End(); }
};

// Another process works in the install folder, as an open command prompt does: the folder cannot
// go, so the uninstaller, moved aside already, comes back and the outcome is a failure; once the
// folder is free, the same removal completes while the uninstaller still runs.
TEST_F(UninstallRemoval, AnInstallFolderInUseKeepsItsUninstallerAndFails) {
  const std::wstring aside = base_ + L"\\working copy";
  const std::wstring uninstaller = install_ + L"\\Uninst.exe";
  ASSERT_TRUE(CreateDirectoryW(aside.c_str(), nullptr));
  RunningUninstaller running(uninstaller);
  ASSERT_TRUE(running.Started());
  // Checks the ground the test stands on: if this system let a running program's file be deleted,
  // the move aside below would never be needed.
  ASSERT_FALSE(DeleteFileW(uninstaller.c_str())) << "a running program's file cannot be deleted";
  wchar_t previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  // A process holds its current directory open, so the folder can be emptied but not deleted. The
  // test process plays the other program here.
  ASSERT_TRUE(SetCurrentDirectoryW(install_.c_str()));
  RemovalReport report;
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  RemoveInstallFolderOnItsOwnHold(install_, aside.c_str(), &report);
  // Restored before the checks, so that a failed one cannot leave the run in this folder, and
  // because the second removal below needs the folder free.
  SetCurrentDirectoryW(previous);

  EXPECT_EQ(RemovalOutcome(report), kExitFailure);
  EXPECT_STREQ(report.failed.text, (L"\n" + install_).c_str());
  EXPECT_EQ(FolderEntries(install_), std::vector<std::wstring>{L"Uninst.exe"}) << "the uninstaller is back";
  EXPECT_TRUE(FolderEntries(aside).empty());
  // Cleared once the file is back, so that nobody later looks for a moved uninstaller that is no
  // longer there.
  EXPECT_STREQ(report.movedTo, L"");

  // A second removal over a tree whose files are already gone: a file that is absent counts
  // neither as failed nor as kept, so the outcome can be a full success.
  RemovalReport again;
  RemoveInstalledFilesOnItsOwnHold(install_, &again);
  RemoveInstallFolderOnItsOwnHold(install_, aside.c_str(), &again);
  EXPECT_EQ(RemovalOutcome(again), kExitSuccess) << again.failed.text << again.atRestart.text;
  EXPECT_FALSE(Exists(install_));
  EXPECT_FALSE(Exists(vendor_));
  EXPECT_EQ(FolderEntries(aside), std::vector<std::wstring>{L"installed-Uninst.exe"});
  // The process has to end first. The moved file is still the image it runs from, and discarding
  // it before that would fail.
  running.End();
  DiscardMovedUninstaller(&again);
  EXPECT_TRUE(FolderEntries(aside).empty()) << "the moved uninstaller goes once its process has ended";
}

// A link where the tree has a file or folder is left as it is and named; what it points to, the
// user's own files of the product's names, stays untouched.
TEST_F(UninstallRemoval, NothingIsDeletedThroughALink) {
  const struct {
    const char* what;
    LinkKind kind;
    const wchar_t* replaced;  // relative to the install folder
    bool folder;
  } cases[] = {
      {"file link", LinkKind::kFile, L"Tallen\\extra\\default.ini", false},
      {"file link in the root", LinkKind::kFile, L"setting.ini", false},
      {"folder link", LinkKind::kFolder, L"Tallen\\extra", true},
      {"junction to a folder with user files", LinkKind::kJunction, L"Morrow\\extra", true},
      {"folder link as a component folder", LinkKind::kFolder, L"Tallen", true},
  };
  // Six names the product uses too and one it does not. They are written at two levels, directly
  // in the user's folder and in its "extra", because a link in place of Tallen makes both
  // "Tallen\Tallen.exe" and "Tallen\extra\default.ini" lead to files of the user's.
  const std::vector<std::wstring> userFiles = {L"default.ini", L"english.ini", L"japanese.ini", L"setting.ini",
                                               L"Tallen.exe",  L"Readme.txt",  L"mine.txt"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BuildTree();
    const std::wstring user = base_ + L"\\user";
    ASSERT_TRUE(CreateDirectoryW(user.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((user + L"\\extra").c_str(), nullptr));
    for (const std::wstring& name : userFiles) {
      ASSERT_TRUE(WriteAll(user + L"\\" + name, "the user's"));
      ASSERT_TRUE(WriteAll(user + L"\\extra\\" + name, "the user's"));
    }
    const std::wstring link = install_ + L"\\" + c.replaced;
    // Takes the product's file or folder out of the way, since the link can only be made where
    // nothing has that name.
    RemoveTree(link);
    ASSERT_FALSE(Exists(link));
    // A file link gets the user's file of the same name, such as user\default.ini; a folder link
    // or junction gets the user's folder as a whole.
    const std::wstring target = c.folder ? user : user + L"\\" + PathFileName(c.replaced);
    ASSERT_TRUE(MakeLink(c.kind, link, target)) << "the link is made";

    RemovalReport report;
    RemoveInstalledFilesOnItsOwnHold(install_, &report);
    RemoveInstallFolderOnItsOwnHold(install_, nullptr, &report);

    for (const std::wstring& name : userFiles) {
      EXPECT_EQ(ReadAll(user + L"\\" + name), ReadAll(user + L"\\extra\\" + name)) << Narrow(name);
      // The text "the user's" has 10 characters. The size is checked besides the comparison above,
      // as two files that had both gone would compare equal too.
      EXPECT_EQ(ReadAll(user + L"\\" + name).size(), 10u) << Narrow(name) << " is still the user's";
    }
    EXPECT_EQ(FolderEntries(user + L"\\extra").size(), userFiles.size());
    // A link inside the install folder is named once over the two steps, unlike a link in place of
    // the vendor folder, which each step meets on its way in.
    EXPECT_EQ(report.links.count, 1) << report.links.text;
    EXPECT_STREQ(report.links.text, (L"\n" + link).c_str());
    EXPECT_EQ(report.failed.count, 0) << report.failed.text;
    EXPECT_EQ(RemovalOutcome(report), kExitSuccess);
    // The link's folder must hold nothing but the link afterwards. For "Morrow\extra" that is
    // Morrow, for "setting.ini" the install folder itself.
    const std::wstring parent = link.substr(0, link.rfind(L'\\'));
    EXPECT_EQ(FolderEntries(parent), std::vector<std::wstring>{PathFileName(c.replaced)}) << "the link stays alone";
    EXPECT_FALSE(Exists(install_ + L"\\Lockmere.exe")) << "the rest of the product went";
    EXPECT_FALSE(Exists(install_ + L"\\Uninst.exe"));
  }
}

TEST_F(UninstallRemoval, AVendorFolderThatIsALinkIsNotEntered) {
  const std::wstring user = base_ + L"\\user";
  // Named like the install folder, so that with the link in place the install path leads straight
  // to the user's files.
  const std::wstring lookalike = user + L"\\" + expected::kInstallFolderName;
  ASSERT_TRUE(CreateDirectoryW(user.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(lookalike.c_str(), nullptr));
  for (const wchar_t* name : {L"Lockmere.exe", L"Readme.txt", L"Uninst.exe"}) {
    ASSERT_TRUE(WriteAll(lookalike + L"\\" + name, "the user's"));
  }
  RemoveTree(vendor_);
  ASSERT_TRUE(MakeLink(LinkKind::kFolder, vendor_, user));
  RemovalReport report;
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  RemoveInstallFolderOnItsOwnHold(install_, nullptr, &report);
  EXPECT_EQ(FolderEntries(lookalike).size(), 3u) << "nothing of the user's was deleted";
  EXPECT_EQ(report.links.count, 2) << report.links.text;  // named by both steps
  EXPECT_STREQ(report.links.text, (L"\n" + vendor_ + L"\n" + vendor_).c_str());
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
}

// The product's own folders replaced by links to where the files really are: nothing behind the
// link is touched, the link is named, and the removal is not complete, so the entry stays.
TEST_F(UninstallRemoval, ALinkInPlaceOfTheVendorOrInstallFolderLeavesTheRemovalIncomplete) {
  const struct {
    const char* what;
    std::wstring replaced;
  } cases[] = {{"the vendor folder", vendor_}, {"the install folder", install_}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BuildTree();
    const std::wstring real = base_ + L"\\moved";
    // A rename within the temporary folder, so the files stay the same ones and just their path
    // changes. With the vendor folder replaced, the install path still resolves, but by way of the
    // link.
    ASSERT_TRUE(MoveFileW(c.replaced.c_str(), real.c_str()));
    ASSERT_TRUE(MakeLink(LinkKind::kFolder, c.replaced, real));
    const std::vector<std::wstring> before = FolderEntries(real);
    RemovalReport report;
    RemoveInstalledFilesOnItsOwnHold(install_, &report);
    RemoveInstallFolderOnItsOwnHold(install_, nullptr, &report);
    EXPECT_EQ(FolderEntries(real), before) << "nothing behind the link was deleted";
    EXPECT_TRUE(report.blocked);
    // Links alone leave the outcome a success, as TheExitCodeSaysWhatIsLeft shows. When the way to
    // the tree itself is a link the product is still there, and the blocked flag must turn the
    // result into a failure.
    EXPECT_EQ(RemovalOutcome(report), kExitFailure);
    EXPECT_NE(wcsstr(report.links.text, c.replaced.c_str()), nullptr) << Narrow(report.links.text);
  }
}

// Another process works in the vendor folder: it may hold the maker's other products, so it stays
// when it cannot go, and the removal of this product is complete.
TEST_F(UninstallRemoval, AVendorFolderInUseStaysAndIsNoFailure) {
  wchar_t previous[MAX_PATH];
  ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  // The same kind of hold as in AnInstallFolderInUseKeepsItsUninstallerAndFails, one level higher.
  // There the folder is the product's own and the removal fails; here the folder is empty and
  // stays, and the outcome is a success.
  ASSERT_TRUE(SetCurrentDirectoryW(vendor_.c_str()));
  RemovalReport report;
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  RemoveInstallFolderOnItsOwnHold(install_, nullptr, &report);
  SetCurrentDirectoryW(previous);
  EXPECT_EQ(RemovalOutcome(report), kExitSuccess) << report.failed.text;
  EXPECT_FALSE(Exists(install_));
  EXPECT_TRUE(IsFolder(vendor_));
  EXPECT_TRUE(FolderEntries(vendor_).empty());
}

// A working copy that ended after it had moved the installed uninstaller aside, even after the
// install and vendor folders went: the uninstaller goes back where the entry's command starts it.
TEST_F(UninstallRemoval, AMovedUninstallerCanBePutBack) {
  const std::wstring aside = base_ + L"\\working copy";
  ASSERT_TRUE(CreateDirectoryW(aside.c_str(), nullptr));
  ASSERT_TRUE(WriteAll(install_ + L"\\Uninst.exe", "the uninstaller"));
  RemovalReport report;
  RemoveInstalledFilesOnItsOwnHold(install_, &report);
  // Replaces the file written above by a copy of this program that is running, so the folder step
  // has to move it aside instead of deleting it.
  RunningUninstaller running(install_ + L"\\Uninst.exe");
  ASSERT_TRUE(running.Started());
  RemoveInstallFolderOnItsOwnHold(install_, aside.c_str(), &report);
  ASSERT_EQ(RemovalOutcome(report), kExitSuccess) << report.failed.text;
  ASSERT_FALSE(Exists(vendor_));
  wchar_t moved[MAX_PATH];
  // The path of the moved file can be worked out from the aside folder alone. It must match what
  // the removal reports, so that a process that has no report can still find the file.
  ASSERT_TRUE(MovedUninstallerPath(aside.c_str(), moved, MAX_PATH));
  EXPECT_STREQ(moved, report.movedTo);
  const std::vector<unsigned char> image = ReadAll(moved);
  ASSERT_FALSE(image.empty());
  // The install folder and the vendor folder are both gone by now, so the restore has to make them
  // again before it can move the file.
  ASSERT_TRUE(RestoreUninstallerOnItsOwnHold(install_, moved));
  EXPECT_EQ(ReadAll(install_ + L"\\Uninst.exe"), image);
  EXPECT_FALSE(Exists(moved));
  // The process runs from the restored file, so it must end before the tree can be cleared for the
  // second half.
  running.End();

  // Not through a link put where the vendor folder was.
  RemoveTreeWithLinks(vendor_);
  const std::wstring user = base_ + L"\\user";
  ASSERT_TRUE(CreateDirectoryW(user.c_str(), nullptr));
  ASSERT_TRUE(MakeLink(LinkKind::kFolder, vendor_, user));
  // The file is written again because the restore above moved it away. Without it the refusal
  // below could come from a missing file and not from the link.
  ASSERT_TRUE(WriteAll(moved, "the uninstaller"));
  EXPECT_FALSE(RestoreUninstallerOnItsOwnHold(install_, moved));
  EXPECT_TRUE(FolderEntries(user).empty()) << "nothing made behind the link";
}

// A component folder swapped for a link to a user's folder and back, from outside Windows, over
// and over while the removal runs: each file is opened in the folder held, never through the link
// by its path, so the user's files of the same names stay.
TEST_F(UninstallRemoval, AFolderSwappedForALinkMeanwhileNeverLeadsTheRemovalThere) {
  if (!RunningUnderWine()) GTEST_SKIP() << "the swap is made with Unix renames";
  const std::wstring user = base_ + L"\\user";
  const std::wstring stop = base_ + L"\\stop";
  const std::vector<std::wstring> names = {L"default.ini", L"english.ini", L"japanese.ini", L"setting.ini",
                                           L"QuillonSvc_Setup.exe"};
  int deleted = 0;
  for (int run = 0; run < kSwapRuns; ++run) {
    BuildTree();
    ASSERT_TRUE(CreateDirectoryW(user.c_str(), nullptr));
    for (const std::wstring& name : names) ASSERT_TRUE(WriteAll(user + L"\\" + name, "the user's"));
    const std::string extra = UnixPathOf(install_ + L"\\Tallen\\extra");
    // The script works in the folder that holds "extra". In each round it renames the real folder
    // to "extra.real", puts a link to the user's folder in its place, removes the link and renames
    // the folder back. It looks for the stop file between rounds, so it ends with the real folder
    // in place, and then deletes the stop file as its answer.
    const std::string script = "cd '" + extra.substr(0, extra.rfind('/')) + "' && while [ ! -e '" + UnixPathOf(stop) +
                               "' ]; do mv extra extra.real && ln -s '" + UnixPathOf(user) +
                               "' extra && rm extra && mv extra.real extra; done; rm '" + UnixPathOf(stop) + "'";
    // Must return while the script is still running, as the loop ends only after the stop file is
    // written further down.
    ASSERT_TRUE(RunUnixProgram("/bin/sh", {"-c", script}));
    // Gives the shell time to start, so that the swaps are under way when the removal begins.
    Sleep(20);
    // The report is not checked: the folder may be there, absent or a link at each moment, so what
    // it says differs from run to run. What counts is the user's files.
    RemovalReport report;
    RemoveInstalledFilesOnItsOwnHold(install_, &report);
    ASSERT_TRUE(WriteAll(stop, "stop"));
    // The stop file disappears when the script has done its last round. Rebuilding the tree before
    // that would run into its renames.
    ASSERT_TRUE(AwaitCondition([&] { return !Exists(stop); }));
    for (const std::wstring& name : names) deleted += Exists(user + L"\\" + name) ? 0 : 1;
  }
  EXPECT_EQ(deleted, 0) << "files of the user's deleted through the link over " << kSwapRuns << " runs";
}

// ---- Shortcuts ----

// Another administrator installed: the shortcuts lie in that user's profile, listed in the
// machine's profile list, not in the current user's folders.
class UninstallShortcuts : public ::testing::Test {
 protected:
  const std::wstring sidKey_ =
      L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1999";
  std::wstring profile_, programs_, desktop_, install_, application_;

  void SetUp() override {
    wchar_t drive[MAX_PATH];
    ASSERT_NE(GetEnvironmentVariableW(L"SystemDrive", drive, MAX_PATH), 0u);
    profile_ = std::wstring(drive) + L"\\users\\quillon-other-admin";
    programs_ = profile_ + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";
    desktop_ = profile_ + L"\\Desktop";
    install_ = std::wstring(L"C:\\Program Files\\VELTO\\") + expected::kInstallFolderName;
    application_ = install_ + L"\\Lockmere.exe";
    RemoveTree(profile_);
    ASSERT_TRUE(CreateDirectoryW(profile_.c_str(), nullptr));
    std::wstring folder = profile_;
    for (const wchar_t* part : {L"AppData", L"Roaming", L"Microsoft", L"Windows", L"Start Menu", L"Programs"}) {
      folder = folder + L"\\" + part;
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    ASSERT_TRUE(CreateDirectoryW(desktop_.c_str(), nullptr));
    // Written as Windows writes it: with the variable, to be expanded.
    const std::wstring stored = L"%SystemDrive%\\users\\quillon-other-admin";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, sidKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"ProfileImagePath", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(stored.c_str()),
                   static_cast<DWORD>((stored.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    // The shell link objects that MakeShortcut creates need COM on this thread; TearDown ends it
    // again after the shortcuts are gone.
    CoInitialize(nullptr);
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, sidKey_.c_str());
    RemoveTree(profile_);
    // These two lie in the current user's real folders and not in the made-up profile, so they are
    // deleted one by one. A test may have left either of them, by design or by failing.
    for (int csidl : {CSIDL_PROGRAMS, CSIDL_DESKTOP}) DeleteFileW(OwnShortcut(csidl).c_str());
    CoUninitialize();
  }

  // The flag has the system create the folder if it is missing, which matters for the all-users
  // folders in a fresh prefix. When the call fails the result is an empty string, which the test
  // using it asserts against.
  static std::wstring OwnFolder(int csidl) {
    wchar_t folder[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, 0, folder);
    return folder;
  }

  static std::wstring OwnShortcut(int csidl) {
    wchar_t folder[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, csidl, nullptr, 0, folder);
    return std::wstring(folder) + L"\\" + kTitle + L".lnk";
  }

  // Saves through the shell's own link object, so the removal reads a file as Windows writes it.
  // Both interfaces have to be released, which is why the save is an expectation and does not
  // leave the function early. An assertion that fails in here ends the helper and not the calling
  // test.
  static void MakeShortcut(const std::wstring& path, const std::wstring& target) {
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    link->SetPath(target.c_str());
    IPersistFile* file = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    EXPECT_EQ(file->Save(path.c_str(), TRUE), S_OK);
    file->Release();
    link->Release();
    ASSERT_TRUE(Exists(path));
  }

  std::wstring Shortcut(const std::wstring& folder) const { return folder + L"\\" + kTitle + L".lnk"; }
};

TEST_F(UninstallShortcuts, TheProductsShortcutsGoFromEveryProfileAndOthersStay) {
  MakeShortcut(Shortcut(programs_), application_);
  MakeShortcut(Shortcut(desktop_), application_);
  MakeShortcut(OwnShortcut(CSIDL_PROGRAMS), application_);
  // A shortcut of the same name that starts another program is not the product's.
  MakeShortcut(OwnShortcut(CSIDL_DESKTOP), L"C:\\Other Vendor\\Lockmere.exe");
  // One under another name is, when it starts the installed program.
  MakeShortcut(profile_ + L"\\Desktop\\Renamed.lnk", application_);
  // Starts a program in the install folder, but not Lockmere.exe. The removal must compare the
  // whole target path and not just the folder it lies in.
  MakeShortcut(profile_ + L"\\Desktop\\Other tool.lnk", install_ + L"\\Tallen\\Tallen.exe");

  RemovalReport report;
  RemoveShortcuts(install_.c_str(), &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  EXPECT_FALSE(Exists(Shortcut(programs_)));
  EXPECT_FALSE(Exists(Shortcut(desktop_)));
  EXPECT_FALSE(Exists(OwnShortcut(CSIDL_PROGRAMS)));
  EXPECT_TRUE(Exists(OwnShortcut(CSIDL_DESKTOP))) << "another program's shortcut stays";
  EXPECT_FALSE(Exists(profile_ + L"\\Desktop\\Renamed.lnk")) << "found by its target, whatever its name";
  EXPECT_TRUE(Exists(profile_ + L"\\Desktop\\Other tool.lnk")) << "only the product's program counts";
}

// An installation by the local system account puts them in the all-users Start menu and on the
// public desktop; a retitled product's shortcuts are found all the same.
TEST_F(UninstallShortcuts, TheAllUsersFoldersAreLookedAtToo) {
  const std::wstring programs = OwnFolder(CSIDL_COMMON_PROGRAMS), desktop = OwnFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
  ASSERT_FALSE(programs.empty());
  ASSERT_FALSE(desktop.empty());
  const std::wstring shortcuts[] = {programs + L"\\Lockmere Ver.9.lnk", desktop + L"\\Lockmere Ver.9.lnk"};
  for (const std::wstring& shortcut : shortcuts) MakeShortcut(shortcut, application_);
  const std::wstring other = desktop + L"\\Not ours.lnk";
  MakeShortcut(other, L"C:\\Other Vendor\\Lockmere.exe");
  RemovalReport report;
  RemoveShortcuts(install_.c_str(), &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  for (const std::wstring& shortcut : shortcuts) EXPECT_FALSE(Exists(shortcut)) << Narrow(shortcut);
  EXPECT_TRUE(Exists(other));
  // TearDown knows nothing of the all-users folders, so the shortcut that is meant to survive is
  // deleted here.
  DeleteFileW(other.c_str());
}

TEST_F(UninstallShortcuts, AShortcutThatCannotBeDeletedIsNamed) {
  MakeShortcut(Shortcut(programs_), application_);
  MakeShortcut(Shortcut(desktop_), application_);
  // Held without FILE_SHARE_DELETE, so this one shortcut cannot be deleted while the one in the
  // Start menu can; a failure must not end the search.
  HANDLE open = CreateFileW(Shortcut(desktop_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  RemovalReport report;
  RemoveShortcuts(install_.c_str(), &report);
  CloseHandle(open);
  EXPECT_STREQ(report.failed.text, (L"\n" + Shortcut(desktop_)).c_str());
  EXPECT_EQ(RemovalOutcome(report), kExitFailure);
  EXPECT_TRUE(Exists(Shortcut(desktop_)));
  EXPECT_FALSE(Exists(Shortcut(programs_)));
}

// Wine's own prefixes make a user's desktop a link to the Linux home's: a shortcut in a folder
// reached through a link is still the product's, and goes.
TEST_F(UninstallShortcuts, AShortcutInAFolderReachedThroughALinkGoes) {
  const std::wstring real = profile_ + L"\\real desktop";
  ASSERT_TRUE(CreateDirectoryW(real.c_str(), nullptr));
  RemoveTree(desktop_);
  ASSERT_TRUE(MakeLink(LinkKind::kFolder, desktop_, real));
  MakeShortcut(Shortcut(desktop_), application_);
  // Makes sure that the shortcut, saved by the path through the link, really lies in the folder
  // behind it, or its absence later would show nothing.
  ASSERT_TRUE(Exists(Shortcut(real)));
  RemovalReport report;
  RemoveShortcuts(install_.c_str(), &report);
  EXPECT_EQ(report.failed.count, 0) << report.failed.text;
  // Unlike a link within the installed tree, a link on the way to a shortcut is neither a barrier
  // nor worth naming.
  EXPECT_EQ(report.links.count, 0) << report.links.text;
  EXPECT_FALSE(Exists(Shortcut(real)));
  // Done before TearDown, which uses the plain RemoveTree, because this profile contains a link.
  RemoveTreeWithLinks(profile_);
}

// ---- Texts ----

TEST(UninstallTexts, ListsHoldWholeNamesWithinTheirBuffer) {
  ItemList list;
  std::wstring item(300, L'p');
  std::wstring six;
  // Each item takes 301 characters with its line break, so six take 1,806 and the mark brings them
  // to 1,810. A seventh would reach 2,107, beyond the buffer, so the text stops after the sixth,
  // while the count goes on to 20.
  for (int i = 0; i < 6; ++i) six += L"\n" + item;  // 6 x 301 characters fit in 2,048 with the mark
  for (int i = 0; i < 20; ++i) AddItem(&list, item.c_str());
  EXPECT_EQ(list.count, 20);
  EXPECT_TRUE(list.cut);
  EXPECT_EQ(std::wstring(list.text), six + L"\n...");

  ItemList small;
  AddItem(&small, L"C:\\a");
  AddItem(&small, L"C:\\b");
  EXPECT_FALSE(small.cut);
  EXPECT_STREQ(small.text, L"\nC:\\a\nC:\\b");
}

TEST(UninstallTexts, ComeInTheUsersLanguage) {
  EXPECT_EQ(PRIMARYLANGID(UiLanguage()), PRIMARYLANGID(g_ui->id));
  // The language under test is the one main worked out from the command line, so the run must be
  // started with an interface language that matches the request.
  EXPECT_EQ(UiLanguage(), g_ui->id);
  wchar_t text[512];
  FormatUiText(IDS_CONFIRM, kTitle, text, 512);
  EXPECT_EQ(std::wstring(text), expected::WithTitle(expected::kConfirmRemoval.In(*g_ui)));
  LoadUiText(IDS_UNINSTALLER_CAPTION, text, 512);
  EXPECT_STREQ(text, expected::kUninstallerCaption.In(*g_ui));
  // The last text of the table, and one that does not fit its buffer.
  LoadUiText(IDS_NOT_REMOVED, text, 512);
  EXPECT_NE(text[0], L'\0');
  // Eight characters cannot hold this text. The result is then an empty string and not the
  // beginning of a sentence.
  LoadUiText(IDS_CONFIRM, text, 8);
  EXPECT_STREQ(text, L"");
  LoadUiText(999, text, 512);
  EXPECT_STREQ(text, L"");
}

// Each language of the table takes its own texts, another country's form of it too; a language
// the table lacks takes the fallback's.
TEST(UninstallTexts, LanguageOfTheTableForEveryInterfaceLanguage) {
  for (const InterfaceLanguage& language : InterfaceLanguages()) {
    EXPECT_EQ(LanguageForUi(language.id), language.id) << language.tag;
    // The table's first language of the same primary language.
    const LANGID otherCountry = MAKELANGID(PRIMARYLANGID(language.id), 0x3F);
    if (!InterfaceLanguageWithId(otherCountry)) {
      EXPECT_EQ(LanguageForUi(otherCountry), InterfaceLanguageFor(otherCountry).id) << language.tag;
      EXPECT_EQ(PRIMARYLANGID(LanguageForUi(otherCountry)), PRIMARYLANGID(language.id)) << language.tag;
    }
  }
  // A primary language that none of the table's has.
  WORD lacking = LANG_WELSH;
  for (const InterfaceLanguage& language : InterfaceLanguages()) {
    if (PRIMARYLANGID(language.id) == lacking) lacking = LANG_BASQUE;
  }
  EXPECT_EQ(LanguageForUi(MAKELANGID(lacking, SUBLANG_DEFAULT)), DefaultInterfaceLanguage().id);
  EXPECT_EQ(LanguageForUi(MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)), DefaultInterfaceLanguage().id);
}

}  // namespace

// The test program plays two parts. Started in the usual way it runs the tests; started by
// RunningUninstaller from a copy, it sleeps, so that its image file is in use. That question comes
// first, so the copy does not run the tests itself.
int main(int argc, char** argv) {
  // Started as a stand-in for a running uninstaller: it only has to keep running.
  if (argc == 2 && strcmp(argv[1], "--hold-image") == 0) {
    // Far longer than a test needs it, as End stops the process; the limit keeps a copy from
    // staying behind for good if the test run dies.
    Sleep(60000);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  // Comes after the test framework has taken its own switches out of argv, so what is left to look
  // through is this program's, and before the tests run, as they read the pointer.
  g_ui = &RequestedInterfaceLanguage(argc, argv);
  return RUN_ALL_TESTS();
}
