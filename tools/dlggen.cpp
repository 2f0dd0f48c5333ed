// dlggen: writes the wizard's dialog template IDD_WIZARD in its binary form, once per language.
// The resource compiler cannot be told to emit predefined class ordinals or to leave WS_VISIBLE
// off a CONTROL line, so the exact bytes are produced here and embedded as they are.
//
//   dlggen <english output> <japanese output>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "resource.h"
#include "whole_file.h"

namespace {

constexpr uint16_t kButton = 0x0080;
constexpr uint16_t kStatic = 0x0082;
constexpr uint16_t kNamed = 0;  // class given by name (the rich edit control)
constexpr uint16_t kLogoBitmap = IDB_LOGO;
// The platform's IDCANCEL, which resource.h leaves to <windows.h>; this tool builds without it.
constexpr int16_t kIdCancel = 2;

struct Control {
  int16_t id;
  uint16_t classOrdinal;
  uint32_t style;
  uint32_t exStyle;
  int16_t x, y, cx, cy;
  const char16_t* caption;  // null: the caption is the logo bitmap's ordinal
};

// The thirteen controls in the English creation order.
const Control kEnglish[13] = {
    {IDC_DISAGREE, kButton, 0x40000009, 0, 11, 177, 59, 10, u"&Do not agree"},
    {IDC_AGREE, kButton, 0x40000009, 0, 79, 177, 60, 10, u"&Agree"},
    {kIdCancel, kButton, 0x50010000, 0, 67, 198, 58, 16, u"Cancel"},
    {IDC_BACK, kButton, 0x50010300, 0, 136, 198, 58, 16, u"< &Back"},
    {IDC_NEXT, kButton, 0x50010300, 0, 203, 198, 58, 16, u"&Next >"},
    {-1, kStatic, 0x50000006, 0, 0, 0, 270, 39, u""},
    {IDC_TITLE, kStatic, 0x50020000, 0, 9, 6, 221, 29, u"Title"},
    {IDC_MESSAGE, kStatic, 0x50020000, 0x20, 9, 44, 253, 132, u"message"},
    {-1, kStatic, 0x50000010, 0, 0, 192, 272, 1, u""},
    {-1, kStatic, 0x50000010, 0, 0, 39, 272, 1, u""},
    {IDC_LICENSE_PROMPT, kStatic, 0x50020000, 0x20, 9, 45, 249, 22, u"message"},
    {IDC_LICENSE_TEXT, kNamed, 0x50A01804, 0, 6, 72, 257, 101, u""},
    {-1, kStatic, 0x5000000E, 0, 239, 6, 24, 21, nullptr},
};

// The same controls in Japanese: the lower separator is created sixth, the first radio button
// is one unit wider for its longer caption.
const Control kJapanese[13] = {
    {IDC_DISAGREE, kButton, 0x40000009, 0, 11, 177, 60, 10, u"同意しない(&D)"},
    {IDC_AGREE, kButton, 0x40000009, 0, 79, 177, 60, 10, u"同意する(&A)"},
    {kIdCancel, kButton, 0x50010000, 0, 67, 198, 58, 16, u"キャンセル"},
    {IDC_BACK, kButton, 0x50010300, 0, 136, 198, 58, 16, u"< 戻る(&B)"},
    {IDC_NEXT, kButton, 0x50010300, 0, 203, 198, 58, 16, u"次へ(&N) >"},
    {-1, kStatic, 0x50000010, 0, 0, 192, 272, 1, u""},
    {-1, kStatic, 0x50000006, 0, 0, 0, 270, 39, u""},
    {IDC_TITLE, kStatic, 0x50020000, 0, 9, 6, 221, 29, u"Title"},
    {IDC_MESSAGE, kStatic, 0x50020000, 0x20, 9, 44, 253, 132, u"message"},
    {-1, kStatic, 0x50000010, 0, 0, 39, 272, 1, u""},
    {IDC_LICENSE_PROMPT, kStatic, 0x50020000, 0x20, 9, 45, 249, 22, u"message"},
    {IDC_LICENSE_TEXT, kNamed, 0x50A01804, 0, 6, 72, 257, 101, u""},
    {-1, kStatic, 0x5000000E, 0, 239, 6, 24, 21, nullptr},
};

void Put16(std::vector<unsigned char>* out, uint16_t v) {
  out->push_back(static_cast<unsigned char>(v & 0xFF));
  out->push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

void PutText(std::vector<unsigned char>* out, const char16_t* text) {
  for (; *text; ++text) Put16(out, static_cast<uint16_t>(*text));
  Put16(out, 0);
}

void Align4(std::vector<unsigned char>* out) {
  while (out->size() % 4) out->push_back(0);
}

std::vector<unsigned char> Build(const Control (&controls)[13]) {
  std::vector<unsigned char> t;
  Put16(&t, 1);           // version
  Put16(&t, 0xFFFF);      // extended template
  Put32(&t, 0);           // help ID
  Put32(&t, 0);           // extended style
  Put32(&t, 0x80C800C8);  // WS_POPUP|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME|DS_SETFONT|DS_FIXEDSYS
  Put16(&t, 13);
  Put16(&t, 0);
  Put16(&t, 0);
  Put16(&t, 271);
  Put16(&t, 220);
  Put16(&t, 0);  // no menu
  Put16(&t, 0);  // standard dialog class
  PutText(&t, u"Title");
  Put16(&t, 9);    // point size
  Put16(&t, 400);  // weight
  t.push_back(0);  // not italic
  t.push_back(1);  // DEFAULT_CHARSET
  PutText(&t, u"MS Shell Dlg");
  for (const Control& c : controls) {
    Align4(&t);
    Put32(&t, 0);  // help ID
    Put32(&t, c.exStyle);
    Put32(&t, c.style);
    Put16(&t, static_cast<uint16_t>(c.x));
    Put16(&t, static_cast<uint16_t>(c.y));
    Put16(&t, static_cast<uint16_t>(c.cx));
    Put16(&t, static_cast<uint16_t>(c.cy));
    Put32(&t, static_cast<uint32_t>(static_cast<int32_t>(c.id)));
    if (c.classOrdinal == kNamed) {
      PutText(&t, u"RichEdit20W");
    } else {
      Put16(&t, 0xFFFF);
      Put16(&t, c.classOrdinal);
    }
    if (c.caption) {
      PutText(&t, c.caption);
    } else {
      Put16(&t, 0xFFFF);
      Put16(&t, kLogoBitmap);
    }
    Put16(&t, 0);  // no creation data
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dlggen <english output> <japanese output>\n");
    return 2;
  }
  if (!WriteWhole(argv[1], Build(kEnglish)) || !WriteWhole(argv[2], Build(kJapanese))) {
    std::fprintf(stderr, "dlggen: cannot write the templates\n");
    return 1;
  }
  return 0;
}
