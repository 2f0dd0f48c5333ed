// The setup program's command line: what each accepted form means, and every refused form.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/command_line.h"

namespace {

SetupOptions Parse(std::vector<std::wstring> args) {
  args.insert(args.begin(), L"Quillon_Setup.exe");
  std::vector<wchar_t*> argv;
  for (std::wstring& a : args) argv.push_back(&a[0]);
  return ParseSetupArguments(static_cast<int>(argv.size()), argv.data());
}

struct Accepted {
  const char* what;
  std::vector<std::wstring> args;
  SetupUi ui;
  bool help;
  const wchar_t* log;
};

TEST(SetupCommandLine, AcceptedForms) {
  const Accepted cases[] = {
      {"no arguments: the wizard", {}, SetupUi::kWizard, false, L""},
      {"quiet", {L"/quiet"}, SetupUi::kQuiet, false, L""},
      {"dash and any case", {L"-QUIET"}, SetupUi::kQuiet, false, L""},
      {"passive", {L"/Passive"}, SetupUi::kPassive, false, L""},
      {"log alone keeps the wizard", {L"/log", L"C:\\logs\\setup.log"}, SetupUi::kWizard, false, L"C:\\logs\\setup.log"},
      {"log with blanks, after quiet", {L"/quiet", L"/LOG", L"C:\\my logs\\a b.log"}, SetupUi::kQuiet, false,
       L"C:\\my logs\\a b.log"},
      {"log before passive", {L"-log", L"x.log", L"/passive"}, SetupUi::kPassive, false, L"x.log"},
      {"norestart is accepted", {L"/quiet", L"/norestart"}, SetupUi::kQuiet, false, L""},
      {"a log file named like a dash path", {L"/log", L"-setup.log"}, SetupUi::kWizard, false, L"-setup.log"},
      {"question mark", {L"/?"}, SetupUi::kWizard, true, L""},
      {"help", {L"-Help"}, SetupUi::kWizard, true, L""},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.what);
    SetupOptions options = Parse(c.args);
    EXPECT_TRUE(options.valid);
    EXPECT_EQ(options.ui, c.ui);
    EXPECT_EQ(options.help, c.help);
    EXPECT_STREQ(options.logPath, c.log);
  }
  EXPECT_TRUE(Parse({L"/norestart"}).noRestart);
  EXPECT_FALSE(Parse({}).noRestart);
}

struct Refused {
  const char* what;
  std::vector<std::wstring> args;
  bool quietRequested;  // no usage box then
};

TEST(SetupCommandLine, RefusedForms) {
  const std::wstring longPath = L"C:\\" + std::wstring(300, L'a') + L".log";
  const Refused cases[] = {
      {"unknown switch", {L"/silent"}, false},
      {"a bare word", {L"quiet"}, false},
      {"a switch without its name", {L"/"}, false},
      {"log without a file", {L"/log"}, false},
      {"log followed by a switch", {L"/log", L"/quiet"}, true},
      {"log with an empty file", {L"/log", L""}, false},
      {"log path too long", {L"/log", longPath}, false},
      {"a switch twice", {L"/passive", L"/passive"}, false},
      {"quiet twice", {L"/quiet", L"-Quiet"}, true},
      {"log twice", {L"/log", L"a.log", L"/log", L"b.log"}, false},
      {"quiet with passive", {L"/quiet", L"/passive"}, true},
      {"unknown with quiet after it", {L"/x", L"/quiet"}, true},
      {"help with an unknown switch", {L"/?", L"/x"}, false},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    SetupOptions options = Parse(c.args);
    EXPECT_FALSE(options.valid);
    EXPECT_FALSE(options.help);
    EXPECT_EQ(options.quietRequested, c.quietRequested);
    // Refused with /quiet among the arguments: nothing may be shown.
    EXPECT_EQ(options.ui, c.quietRequested ? SetupUi::kQuiet : SetupUi::kWizard);
  }
}

}  // namespace
