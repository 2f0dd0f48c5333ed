/*
 * Turns the bytes of a dialog template into a TplDialog. ParseTemplate moves one Reader from the
 * header through the names, title and font block to the control records, taking the layout of
 * either form from the signature word. The Reader's ok flag, once false, stays so; later reads may
 * then yield zeros, and the result counts just when ParseTemplate returns true. Offsets are
 * measured from the template's first byte.
 */
#pragma once
// A reader of dialog templates (extended and plain forms), written independently of the code
// under test, so that tests can say what a template holds after a rewrite. Platform-free.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// value stays 0 for text and text stays empty for an ordinal, so comparing the three fields works
// for both kinds.
struct TplName {
  bool ordinal = false;
  uint16_t value = 0;  // when ordinal
  std::u16string text;
  bool operator==(const TplName& o) const { return ordinal == o.ordinal && value == o.value && text == o.text; }
};

struct TplControl {
  size_t offset = 0;
  uint32_t helpId = 0, exStyle = 0, style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  int32_t id = 0;
  TplName cls, text;
  uint16_t extraBytes = 0;
};

struct TplDialog {
  bool extended = false;
  uint32_t helpId = 0, exStyle = 0, style = 0;
  uint16_t count = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  TplName menu, cls;
  std::u16string title;
  size_t fontOffset = 0;  // of the point-size field
  bool hasFont = false;
  uint16_t pointSize = 0, weight = 0;
  uint8_t italic = 0, charset = 0;
  std::u16string face;
  std::vector<TplControl> controls;
  size_t end = 0;  // one past the last control record
};

namespace tpl_detail {

struct Reader {
  const uint8_t* p;
  size_t size;
  size_t at;
  bool ok;
  uint16_t U16() {
    // A failed read returns 0 and does not advance; callers go on and the flag is looked at later.
    if (at + 2 > size) { ok = false; return 0; }
    uint16_t v = static_cast<uint16_t>(p[at] | (p[at + 1] << 8));
    at += 2;
    return v;
  }
  uint32_t U32() {
    // Two statements fix the order of the reads, which a single expression would leave open.
    uint32_t lo = U16();
    uint32_t hi = U16();
    return lo | (hi << 16);
  }
  uint8_t U8() {
    if (at + 1 > size) { ok = false; return 0; }
    return p[at++];
  }
  std::u16string Text() {
    std::u16string s;
    for (;;) {
      uint16_t c = U16();
      if (!ok || c == 0) return s;
      s.push_back(static_cast<char16_t>(c));
    }
  }
  TplName Name() {
    TplName n;
    size_t start = at;
    // Looks at one word ahead. If it is not the ordinal mark, the position goes back so that Text
    // reads it as the first character.
    if (U16() == 0xFFFF && ok) {
      n.ordinal = true;
      n.value = U16();
    } else {
      at = start;
      n.text = Text();
    }
    return n;
  }
  // May step past size; the next read then fails.
  void Align4() { at = (at + 3) & ~static_cast<size_t>(3); }
};

}  // namespace tpl_detail

// Parses size bytes at p; false when any field runs past size.
inline bool ParseTemplate(const uint8_t* p, size_t size, TplDialog* d) {
  tpl_detail::Reader r{p, size, 0, true};
  *d = TplDialog();
  // In the plain form these two bytes are the upper half of the style.
  d->extended = size >= 4 && p[2] == 0xFF && p[3] == 0xFF;
  if (d->extended) {
    r.at = 4;
    d->helpId = r.U32();
    d->exStyle = r.U32();
    d->style = r.U32();
  } else {
    d->style = r.U32();
    d->exStyle = r.U32();
  }
  d->count = r.U16();
  d->x = static_cast<int16_t>(r.U16());
  d->y = static_cast<int16_t>(r.U16());
  d->cx = static_cast<int16_t>(r.U16());
  d->cy = static_cast<int16_t>(r.U16());
  d->menu = r.Name();
  d->cls = r.Name();
  d->title = r.Text();
  d->fontOffset = r.at;
  // DS_SETFONT; without it the records follow the title directly.
  if (d->style & 0x40) {
    d->hasFont = true;
    d->pointSize = r.U16();
    if (d->extended) {
      d->weight = r.U16();
      d->italic = r.U8();
      d->charset = r.U8();
    }
    d->face = r.Text();
  }
  // Testing ok ends the loop at the first broken record, however large the claimed count.
  for (uint16_t i = 0; i < d->count && r.ok; ++i) {
    r.Align4();
    TplControl c;
    c.offset = r.at;
    if (d->extended) {
      c.helpId = r.U32();
      c.exStyle = r.U32();
      c.style = r.U32();
    } else {
      c.style = r.U32();
      c.exStyle = r.U32();
    }
    c.x = static_cast<int16_t>(r.U16());
    c.y = static_cast<int16_t>(r.U16());
    c.cx = static_cast<int16_t>(r.U16());
    c.cy = static_cast<int16_t>(r.U16());
    // The plain form's 16-bit id is sign-extended, so 0xFFFF becomes -1 as in the extended form.
    c.id = d->extended ? static_cast<int32_t>(r.U32()) : static_cast<int16_t>(r.U16());
    c.cls = r.Name();
    c.text = r.Name();
    c.extraBytes = r.U16();
    r.at += c.extraBytes;
    // The creation data is skipped unread, so no read would notice that it runs past size.
    if (r.at > size) r.ok = false;
    d->controls.push_back(c);
  }
  d->end = r.at;
  return r.ok;
}

// Everything of a control but where its record lies.
inline bool SameControl(const TplControl& a, const TplControl& b) {
  return a.helpId == b.helpId && a.exStyle == b.exStyle && a.style == b.style && a.x == b.x &&
         a.y == b.y && a.cx == b.cx && a.cy == b.cy && a.id == b.id && a.cls == b.cls &&
         a.text == b.text && a.extraBytes == b.extraBytes;
}
