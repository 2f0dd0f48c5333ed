// The setup program's command line: what each accepted form means, and every refused form.
#include <windows.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/command_line.h"

namespace {

// Feeds argument lists to the setup program's parser and compares the options it returns with
// tables of accepted and refused forms. Parse puts the program's name in front, as on a real
// command line, and passes pointers to writable strings with no null pointer after the last, so
// the parser has to keep to the count. Those strings are gone when Parse returns, yet the tests
// read the log path and the refused argument afterwards, which requires the options to hold their
// own copies.
SetupOptions Parse(std::vector<std::wstring> args) {
  args.insert(args.begin(), L"Quillon_Setup.exe");
  std::vector<wchar_t*> argv;
  for (std::wstring& a : args) argv.push_back(&a[0]);
  return ParseSetupArguments(static_cast<int>(argv.size()), argv.data());
}

// One argument list with the options it must produce; log is empty when no log file was asked for.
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
      // Said twice, as msiexec takes it.
      {"quiet twice", {L"/quiet", L"-Quiet"}, SetupUi::kQuiet, false, L""},
      {"passive twice", {L"/passive", L"/passive"}, SetupUi::kPassive, false, L""},
      {"passive twice around a log", {L"/passive", L"/log", L"p.log", L"-PASSIVE"}, SetupUi::kPassive, false,
       L"p.log"},
      {"norestart twice", {L"/norestart", L"/quiet", L"/NORESTART"}, SetupUi::kQuiet, false, L""},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(c.what);
    SetupOptions options = Parse(c.args);
    EXPECT_TRUE(options.valid);
    EXPECT_EQ(options.ui, c.ui);
    EXPECT_EQ(options.help, c.help);
    EXPECT_STREQ(options.logPath, c.log);
  }
  struct Programs {
    const char* what;
    std::vector<std::wstring> args;
    bool forceClose;
    bool noClose;
    bool noRestart = false;
  } programs[] = {
      {"neither: they are asked to close", {L"/quiet"}, false, false},
      {"force", {L"/quiet", L"/forcecloseapplications"}, true, false},
      {"force, any case, twice", {L"-ForceCloseApplications", L"/passive", L"/FORCECLOSEAPPLICATIONS"}, true, false},
      {"leave them", {L"/nocloseapplications", L"/quiet"}, false, true},
      {"leave them twice", {L"/NoCloseApplications", L"-nocloseapplications"}, false, true},
      {"not started again", {L"/quiet", L"/norestartapplications"}, false, false, true},
      {"not started again, any case, twice", {L"-NoRestartApplications", L"/NORESTARTAPPLICATIONS"}, false, false, true},
      {"forced and not started again", {L"/forcecloseapplications", L"/norestartapplications"}, true, false, true},
  };
  for (const Programs& c : programs) {
    SCOPED_TRACE(c.what);
    SetupOptions options = Parse(c.args);
    EXPECT_TRUE(options.valid);
    EXPECT_EQ(options.forceClose, c.forceClose);
    EXPECT_EQ(options.noClose, c.noClose);
    EXPECT_EQ(options.noRestartPrograms, c.noRestart);
  }
  EXPECT_TRUE(Parse({L"/norestart"}).noRestart);
  EXPECT_TRUE(Parse({L"/norestart", L"/norestart"}).noRestart);
  EXPECT_FALSE(Parse({}).noRestart);
}

// One argument list that must be turned down, with what the parser still has to report about it.
struct Refused {
  const char* what;
  std::vector<std::wstring> args;
  // True wherever /quiet occurs as a switch, even after the argument that caused the refusal, as
  // in /x /quiet.
  bool quietRequested;  // no usage box then
  // Spelled as typed. For a repeated or conflicting switch it is the later one, so /quiet -Quiet
  // names -Quiet; an empty argument appears as a pair of quotes.
  const wchar_t* refused;  // the argument named to the user
};

TEST(SetupCommandLine, RefusedForms) {
  const std::wstring longPath = L"C:\\" + std::wstring(300, L'a') + L".log";
  const Refused cases[] = {
      {"unknown switch", {L"/silent"}, false, L"/silent"},
      {"a bare word", {L"quiet"}, false, L"quiet"},
      {"a switch without its name", {L"/"}, false, L"/"},
      {"an empty argument", {L""}, false, L"\"\""},
      {"log without a file", {L"/log"}, false, L"/log"},
      {"log followed by a switch", {L"/log", L"/quiet"}, true, L"/log"},
      {"log with an empty file", {L"/log", L""}, false, L"/log"},
      {"log path too long", {L"/log", longPath}, false, L"/log"},
      {"log twice", {L"/log", L"a.log", L"/log", L"b.log"}, false, L"/log"},
      {"quiet with passive", {L"/quiet", L"/passive"}, true, L"/passive"},
      {"quiet twice with passive", {L"/quiet", L"/quiet", L"/passive"}, true, L"/passive"},
      {"passive twice with quiet", {L"/passive", L"/passive", L"/quiet"}, true, L"/quiet"},
      // Refused in a passive run: the usage would wait for an answer.
      {"passive with an unknown switch", {L"/passive", L"/bogus"}, false, L"/bogus"},
      {"an unknown switch before passive", {L"/bogus", L"-Passive"}, false, L"/bogus"},
      {"passive with the usage", {L"/passive", L"/?"}, false, L"/?"},
      {"passive with quiet", {L"-PASSIVE", L"/quiet"}, true, L"/quiet"},
      {"unknown with quiet after it", {L"/x", L"/quiet"}, true, L"/x"},
      {"help with an unknown switch", {L"/?", L"/x"}, false, L"/x"},
      // The usage beside a valid switch would exit 0 having installed nothing.
      {"quiet with the usage", {L"/quiet", L"/?"}, true, L"/?"},
      {"the usage before quiet", {L"/?", L"/quiet"}, true, L"/?"},
      {"help with norestart", {L"-HELP", L"/norestart"}, false, L"-HELP"},
      {"help with a log", {L"/help", L"/log", L"a.log"}, false, L"/help"},
      {"the usage twice", {L"/?", L"/?"}, false, L"/?"},
      {"another installer's silent switch: S", {L"/S"}, false, L"/S"},
      {"another installer's silent switch: VERYSILENT", {L"/VERYSILENT"}, false, L"/VERYSILENT"},
      {"another installer's silent switch: qn", {L"/qn"}, false, L"/qn"},
      {"silent with norestart", {L"/silent", L"/norestart"}, false, L"/silent"},
      {"force and leave them", {L"/quiet", L"/forcecloseapplications", L"/nocloseapplications"}, true,
       L"/nocloseapplications"},
      {"leave them and force", {L"/nocloseapplications", L"-forcecloseapplications"}, false, L"-forcecloseapplications"},
      {"another installer's close switch", {L"/closeapplications"}, false, L"/closeapplications"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.what);
    SetupOptions options = Parse(c.args);
    EXPECT_FALSE(options.valid);
    EXPECT_FALSE(options.help);
    EXPECT_EQ(options.quietRequested, c.quietRequested);
    bool passive = false;
    for (const std::wstring& a : c.args) passive = passive || _wcsicmp(a.c_str() + (a.empty() ? 0 : 1), L"passive") == 0;
    EXPECT_EQ(options.passiveRequested, passive);
    // Refused with /quiet among the arguments: nothing may be shown; with /passive, no box.
    EXPECT_EQ(options.ui, c.quietRequested ? SetupUi::kQuiet : passive ? SetupUi::kPassive : SetupUi::kWizard);
    EXPECT_STREQ(options.refused, c.refused);
  }
}

TEST(SetupCommandLine, RefusedArgumentTooLongIsCutNotLost) {
  // 401 characters with the slash. The expected text is its first kPathCapacity - 1, which leaves
  // room for the terminator, so the word must stay longer than that for the cut to be tested.
  const std::wstring word = L"/" + std::wstring(400, L'x');
  SetupOptions options = Parse({word});
  EXPECT_FALSE(options.valid);
  EXPECT_EQ(std::wstring(options.refused), word.substr(0, kPathCapacity - 1));
}

// The counterpart of the refused table: a valid line, help included, leaves the refused text
// empty.
TEST(SetupCommandLine, AcceptedFormsNameNothingRefused) {
  EXPECT_STREQ(Parse({L"/quiet", L"/log", L"a.log", L"/norestart"}).refused, L"");
  EXPECT_STREQ(Parse({L"/?"}).refused, L"");
}

}  // namespace
