#pragma once
// What IDD_WIZARD must hold in each interface language, written out from the product's
// description rather than from the generator and its tables, so that the two check one another.
#include <cstddef>
#include <cstdint>

#include "support/ui_language.h"

struct ExpectedControl {
  int32_t id;
  uint16_t classOrdinal;  // 0: the class is "RichEdit20W"
  uint32_t style;
  uint32_t exStyle;
  int16_t x, y, cx, cy;
  const char16_t* caption;  // null: the text is the ordinal 119 (the logo bitmap)
};

constexpr size_t kFontSizeFieldOffset = 42;
// From 42, add 6 bytes of font fields and 26 for "MS Shell Dlg" with its null: 74, rounded up to
// 76.
constexpr size_t kFirstRecordOffset = 76;

struct ExpectedTemplate {
  size_t size;  // of the whole template; 0 for a language written out here without one
  ExpectedControl controls[13];
};

// In the order of the table's languages (res/languages.list): English, then Japanese.
#define QUILLON_TEST_TEMPLATE_LANGUAGE(id, tag, locale, folder) id,
inline constexpr unsigned kTemplateLanguages[] = {QUILLON_LANGUAGES(QUILLON_TEST_TEMPLATE_LANGUAGE)};
#undef QUILLON_TEST_TEMPLATE_LANGUAGE
static_assert(kInterfaceLanguageCount >= 2 && kTemplateLanguages[0] == 1033 && kTemplateLanguages[1] == 1041,
              "the templates below are written for the table's languages in its order: English, then Japanese");

inline const ExpectedTemplate kExpectedTemplates[kInterfaceLanguageCount] = {
    {642, {
        {1006, 0x80, 0x40000009, 0, 11, 177, 59, 10, u"&Do not agree"},
        {1007, 0x80, 0x40000009, 0, 79, 177, 60, 10, u"&Agree"},
        {2, 0x80, 0x50010000, 0, 67, 198, 58, 16, u"Cancel"},
        {1003, 0x80, 0x50010300, 0, 136, 198, 58, 16, u"< &Back"},
        {1004, 0x80, 0x50010300, 0, 203, 198, 58, 16, u"&Next >"},
        {-1, 0x82, 0x50000006, 0, 0, 0, 270, 39, u""},
        {1001, 0x82, 0x50020000, 0, 9, 6, 221, 29, u"Title"},
        {1002, 0x82, 0x50020000, 0x20, 9, 44, 253, 132, u"message"},
        {-1, 0x82, 0x50000010, 0, 0, 192, 272, 1, u""},
        {-1, 0x82, 0x50000010, 0, 0, 39, 272, 1, u""},
        {1008, 0x82, 0x50020000, 0x20, 9, 45, 249, 22, u"message"},
        {1005, 0, 0x50A01804, 0, 6, 72, 257, 101, u""},
        {-1, 0x82, 0x5000000E, 0, 239, 6, 24, 21, nullptr},
    }},
    // The same controls in Japanese: the lower separator is created sixth, the first radio
    // button is one unit wider for its longer caption.
    {638, {
        {1006, 0x80, 0x40000009, 0, 11, 177, 60, 10, u"同意しない(&D)"},
        {1007, 0x80, 0x40000009, 0, 79, 177, 60, 10, u"同意する(&A)"},
        {2, 0x80, 0x50010000, 0, 67, 198, 58, 16, u"キャンセル"},
        {1003, 0x80, 0x50010300, 0, 136, 198, 58, 16, u"< 戻る(&B)"},
        {1004, 0x80, 0x50010300, 0, 203, 198, 58, 16, u"次へ(&N) >"},
        {-1, 0x82, 0x50000010, 0, 0, 192, 272, 1, u""},
        {-1, 0x82, 0x50000006, 0, 0, 0, 270, 39, u""},
        {1001, 0x82, 0x50020000, 0, 9, 6, 221, 29, u"Title"},
        {1002, 0x82, 0x50020000, 0x20, 9, 44, 253, 132, u"message"},
        {-1, 0x82, 0x50000010, 0, 0, 39, 272, 1, u""},
        {1008, 0x82, 0x50020000, 0x20, 9, 45, 249, 22, u"message"},
        {1005, 0, 0x50A01804, 0, 6, 72, 257, 101, u""},
        {-1, 0x82, 0x5000000E, 0, 239, 6, 24, 21, nullptr},
    }},
};

inline const ExpectedTemplate& ExpectedTemplateIn(const InterfaceLanguage& language) {
  return kExpectedTemplates[language.index];
}
