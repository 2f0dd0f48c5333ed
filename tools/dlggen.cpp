// dlggen: writes the wizard's dialog template IDD_WIZARD in its binary form, for one interface
// language, from that language's table of controls (res/lang/<tag>/wizard.controls; its header
// says what each column holds). The resource compiler cannot be told to emit predefined class
// ordinals or to leave WS_VISIBLE off a CONTROL line, so the exact bytes are produced here and
// embedded as they are.
//
//   dlggen <controls table> <output>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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
  bool logo;  // the caption is the logo bitmap's ordinal
  std::u16string caption;
};

// The identifiers a table may name, as resource.h defines them.
struct NamedId {
  const char* name;
  int16_t id;
};
const NamedId kIds[] = {
    {"IDCANCEL", kIdCancel},         {"IDC_TITLE", IDC_TITLE},
    {"IDC_MESSAGE", IDC_MESSAGE},    {"IDC_BACK", IDC_BACK},
    {"IDC_NEXT", IDC_NEXT},          {"IDC_LICENSE_TEXT", IDC_LICENSE_TEXT},
    {"IDC_DISAGREE", IDC_DISAGREE},  {"IDC_AGREE", IDC_AGREE},
    {"IDC_LICENSE_PROMPT", IDC_LICENSE_PROMPT},
};

struct NamedClass {
  const char* name;
  uint16_t ordinal;
};
const NamedClass kClasses[] = {{"button", kButton}, {"static", kStatic}, {"richedit", kNamed}};

// UTF-8 to UTF-16; false on a malformed sequence.
bool Utf16(const std::string& in, std::u16string* out) {
  out->clear();
  for (size_t i = 0; i < in.size();) {
    const unsigned char lead = static_cast<unsigned char>(in[i]);
    // The bytes after the lead byte: 0 to 3, or 4 for a byte no sequence starts with.
    const size_t extra = lead < 0x80 ? 0
                         : (lead & 0xE0) == 0xC0 ? 1
                         : (lead & 0xF0) == 0xE0 ? 2
                         : (lead & 0xF8) == 0xF0 ? 3
                                                 : 4;
    if (extra == 4 || i + extra >= in.size()) return false;
    uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char next = static_cast<unsigned char>(in[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (code < least[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(code));
    }
    i += extra + 1;
  }
  return true;
}

// A number as C writes it (decimal, or hexadecimal after 0x), within [low, high].
bool Number(const std::string& word, long long low, long long high, long long* value) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < low || v > high) return false;
  *value = v;
  return true;
}

// The blank-separated words of line before its caption, and the caption's text after them.
void SplitWords(const std::string& line, std::vector<std::string>* words, std::string* rest) {
  words->clear();
  size_t at = 0;
  while (words->size() < 8) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const size_t begin = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (begin == at) break;
    words->push_back(line.substr(begin, at - begin));
  }
  while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
  size_t end = line.size();
  while (end > at && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
  *rest = line.substr(at, end - at);
}

// One row of the table; false (with the reason in *why) when it is malformed.
bool ParseControl(const std::string& line, Control* c, const char** why) {
  std::vector<std::string> words;
  std::string caption;
  SplitWords(line, &words, &caption);
  if (words.size() != 8 || caption.empty()) {
    *why = "a row needs identifier, class, style, extended style, x, y, width, height and caption";
    return false;
  }
  long long v = 0;
  bool named = false;
  for (const NamedId& n : kIds) {
    if (words[0] == n.name) {
      c->id = n.id;
      named = true;
    }
  }
  if (!named) {
    if (!Number(words[0], -1, 0x7FFF, &v)) {
      *why = "the identifier is neither one of res/resource.h nor a number";
      return false;
    }
    c->id = static_cast<int16_t>(v);
  }
  bool known = false;
  for (const NamedClass& k : kClasses) {
    if (words[1] == k.name) {
      c->classOrdinal = k.ordinal;
      known = true;
    }
  }
  if (!known) {
    *why = "the class is none of button, static and richedit";
    return false;
  }
  if (!Number(words[2], 0, 0xFFFFFFFFLL, &v)) {
    *why = "the style is no 32-bit number";
    return false;
  }
  c->style = static_cast<uint32_t>(v);
  if (!Number(words[3], 0, 0xFFFFFFFFLL, &v)) {
    *why = "the extended style is no 32-bit number";
    return false;
  }
  c->exStyle = static_cast<uint32_t>(v);
  int16_t* place[4] = {&c->x, &c->y, &c->cx, &c->cy};
  for (int i = 0; i < 4; ++i) {
    if (!Number(words[4 + i], -0x8000, 0x7FFF, &v)) {
      *why = "a position or size is no 16-bit number";
      return false;
    }
    *place[i] = static_cast<int16_t>(v);
  }
  c->logo = caption == "logo";
  c->caption.clear();
  if (!c->logo) {
    if (caption.size() < 2 || caption.front() != '"' || caption.back() != '"' ||
        caption.find('"', 1) != caption.size() - 1) {
      *why = "the caption is neither a quoted text without quotes inside nor logo";
      return false;
    }
    if (!Utf16(caption.substr(1, caption.size() - 2), &c->caption)) {
      *why = "the caption is not UTF-8";
      return false;
    }
  }
  return true;
}

// Every control of the table at path, in its order; false after saying what is wrong.
bool ReadControls(const char* path, std::vector<Control>* controls) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "dlggen: cannot read %s\n", path);
    return false;
  }
  std::string text;
  char block[4096];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, got);
  const bool read = std::ferror(f) == 0;
  std::fclose(f);
  if (!read) {
    std::fprintf(stderr, "dlggen: cannot read %s\n", path);
    return false;
  }
  int number = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    ++number;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    Control c = {};
    const char* why = "";
    if (!ParseControl(line.substr(first), &c, &why)) {
      std::fprintf(stderr, "%s:%d: %s\n", path, number, why);
      return false;
    }
    controls->push_back(c);
  }
  if (controls->empty() || controls->size() > 0xFFFF) {
    std::fprintf(stderr, "%s: no controls\n", path);
    return false;
  }
  return true;
}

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

std::vector<unsigned char> Build(const std::vector<Control>& controls) {
  std::vector<unsigned char> t;
  Put16(&t, 1);           // version
  Put16(&t, 0xFFFF);      // extended template
  Put32(&t, 0);           // help ID
  Put32(&t, 0);           // extended style
  Put32(&t, 0x80C800C8);  // WS_POPUP|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME|DS_SETFONT|DS_FIXEDSYS
  Put16(&t, static_cast<uint16_t>(controls.size()));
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
    if (c.logo) {
      Put16(&t, 0xFFFF);
      Put16(&t, kLogoBitmap);
    } else {
      PutText(&t, c.caption.c_str());
    }
    Put16(&t, 0);  // no creation data
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dlggen <controls table> <output>\n");
    return 2;
  }
  std::vector<Control> controls;
  if (!ReadControls(argv[1], &controls)) return 1;
  if (!WriteWhole(argv[2], Build(controls))) {
    std::fprintf(stderr, "dlggen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
