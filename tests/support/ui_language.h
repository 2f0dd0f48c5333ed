#pragma once
// The interface languages as the tests know them: the rows of res/languages.list, from the header
// the build writes from it (the table the programs are built from); and the language a Wine test
// program was started for: CTest passes --ui=<tag> beside the prefix's locale (LANG <tag>), and
// the expected texts follow it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface_languages.h"

struct InterfaceLanguage {
  int index;              // its row of the table, from 0: the place of its text in expected::UiText
  unsigned short id;      // the Windows language identifier its resources are stored under
  const char* tag;        // en, ja, ...
  const char* locale;     // the glibc locale its tests run under
  const wchar_t* folder;  // the payload folder of its variants, below payload\ (1033, ...)
};

constexpr int kInterfaceLanguageCount = QUILLON_LANGUAGE_COUNT;
// The language the single-language payload files and the artwork are stored under.
constexpr unsigned short kSharedLanguageId = QUILLON_SHARED_LANGUAGE;

// Every interface language, in the table's order.
inline const std::vector<InterfaceLanguage>& InterfaceLanguages() {
#define QUILLON_TEST_LANGUAGE(id, tag, locale, folder) InterfaceLanguage{0, id, tag, locale, L"" folder},
  static const std::vector<InterfaceLanguage> languages = [] {
    std::vector<InterfaceLanguage> rows = {QUILLON_LANGUAGES(QUILLON_TEST_LANGUAGE)};
    for (size_t i = 0; i < rows.size(); ++i) rows[i].index = static_cast<int>(i);
    return rows;
  }();
#undef QUILLON_TEST_LANGUAGE
  return languages;
}

// The language of the given identifier or tag; null when the table has none.
inline const InterfaceLanguage* InterfaceLanguageWithId(unsigned id) {
  for (const InterfaceLanguage& language : InterfaceLanguages()) {
    if (language.id == id) return &language;
  }
  return nullptr;
}
inline const InterfaceLanguage* InterfaceLanguageTagged(const char* tag) {
  for (const InterfaceLanguage& language : InterfaceLanguages()) {
    if (std::strcmp(language.tag, tag) == 0) return &language;
  }
  return nullptr;
}

// The language of a test that names none: the table's fallback language, in whose prefix CTest
// runs a test without LANG.
inline const InterfaceLanguage& DefaultInterfaceLanguage() { return *InterfaceLanguageWithId(QUILLON_FALLBACK_LANGUAGE); }

// The language the arguments ask for with --ui=<tag>, else DefaultInterfaceLanguage(); a tag the table
// does not have ends the program. Call after InitGoogleTest.
inline const InterfaceLanguage& RequestedInterfaceLanguage(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--ui=", 5) != 0) continue;
    const InterfaceLanguage* language = InterfaceLanguageTagged(argv[i] + 5);
    if (!language) {
      std::fprintf(stderr, "%s: no interface language of res/languages.list has this tag\n", argv[i]);
      std::exit(2);
    }
    return *language;
  }
  return DefaultInterfaceLanguage();
}

// Another language of the table than this one (the next, after the last the first); itself when
// the table has no other.
inline const InterfaceLanguage& OtherInterfaceLanguage(const InterfaceLanguage& language) {
  return InterfaceLanguages()[(language.index + 1) % InterfaceLanguages().size()];
}

// The table's language for a Windows interface language, as the uninstaller picks its texts: the same
// identifier, else the first of the same primary language, else the fallback.
inline const InterfaceLanguage& InterfaceLanguageFor(unsigned short ui) {
  if (const InterfaceLanguage* same = InterfaceLanguageWithId(ui)) return *same;
  for (const InterfaceLanguage& language : InterfaceLanguages()) {
    if ((language.id & 0x3FF) == (ui & 0x3FF)) return language;
  }
  return DefaultInterfaceLanguage();
}
