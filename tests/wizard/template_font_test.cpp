// The font rewrite over the real templates of every interface language and over small fixtures
// of both template forms; the point-size arithmetic.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/native_files.h"
#include "template_check.h"
#include "wizard/template_font.h"

namespace {

// Row of the language list: controls points at the array of thirteen expected records rather than
// copying it, so that array has to outlive the list.
struct Language {
  std::string name;
  std::string path;
  size_t size;
  const ExpectedControl (*controls)[13];
};

// The template the build's generator wrote from each language's table, in QUILLON_TEMPLATE_DIR.
std::string TemplatePath(unsigned id) {
  return std::string(QUILLON_TEMPLATE_DIR) + "/wizard_" + std::to_string(id) + ".dlg";
}

// Built on the first call and shared by the tests after that. The lambda stores the address of
// expected.controls, which holds only as long as ExpectedTemplateIn hands out a reference to
// lasting storage. A temporary would be gone at the end of its loop pass.
const std::vector<Language>& Languages() {
  static const std::vector<Language> languages = [] {
    std::vector<Language> out;
    for (const InterfaceLanguage& l : InterfaceLanguages()) {
      const ExpectedTemplate& expected = ExpectedTemplateIn(l);
      out.push_back({l.tag, TemplatePath(l.id), expected.size, &expected.controls});
    }
    return out;
  }();
  return languages;
}

// Reads a little-endian value without asking for alignment. The top byte is widened first because
// a style such as 0x80C800C8 has its highest bit set, which a shifted int could not hold. The
// caller has to make sure that at + 3 lies inside t.
uint32_t StyleOf(const std::vector<uint8_t>& t, size_t at) {
  return t[at] | (t[at + 1] << 8) | (t[at + 2] << 16) | (static_cast<uint32_t>(t[at + 3]) << 24);
}

TEST(WizardTemplate, BothLanguagesAsAuthored) {
  for (const Language& lang : Languages()) {
    SCOPED_TRACE(lang.name);
    std::vector<uint8_t> t = ReadAll(lang.path.c_str());
    ASSERT_EQ(t.size(), lang.size);
    TplDialog d;
    ASSERT_TRUE(ParseTemplate(t.data(), t.size(), &d));
    ExpectWizardHeader(d);
    ExpectWizardControls(d, *lang.controls);
    // This and the next check tie the parsed layout to the file's size: the records start at the
    // fixed offset and the last one ends with the file, with no bytes left over.
    EXPECT_EQ(d.controls[0].offset, kFirstRecordOffset);
    EXPECT_EQ(d.end, t.size());
    EXPECT_EQ(FindFontSizeField(t.data(), t.size()), t.data() + kFontSizeFieldOffset);
  }
}

// A face of the given length; non-ASCII where the system's Japanese message font has it.
std::u16string Face(size_t length) {
  if (length == 9) return u"IPA Pゴシック";
  if (length == 8) return u"Segoe UI";
  if (length == 12) return u"Yu Gothic UI";
  std::u16string face;
  for (size_t i = 0; i < length; ++i) face.push_back(static_cast<char16_t>(u'A' + i % 26));
  return face;
}

// recordsStart is the size field's offset plus 6 bytes of size, weight, italic and charset, plus
// two bytes for each character and the terminator, rounded up to four. With the field at 42, a
// face of 12 gives 42 + 6 + 26 = 74, so 76. Faces of 8 and 9 give 66 and 68, and both end at 68.
TEST(FontRewrite, RealTemplatesForEveryFaceLength) {
  const struct {
    size_t faceLength;
    size_t recordsStart;
  } cases[] = {{8, 68}, {9, 68}, {12, 76}, {15, 80}, {31, 112}};
  for (const Language& lang : Languages()) {
    const std::vector<uint8_t> original = ReadAll(lang.path.c_str());
    ASSERT_EQ(original.size(), lang.size);
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << lang.name << ", face of " << c.faceLength);
      std::u16string face = Face(c.faceLength);
      // Guards the literals in Face: a wrongly counted one would make the expected record offset
      // meaningless.
      ASSERT_EQ(face.size(), c.faceLength);
      std::vector<uint8_t> block(original);
      // Slack for the faces that push the records toward the end. The largest start in the table,
      // 112 for a face of 31, has to fit without running into the capacity limit.
      block.resize(original.size() + 64, 0);

      ASSERT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), face.c_str(), 11), 1);

      // The records are the original ones, moved as a whole.
      const size_t recordBytes = original.size() - kFirstRecordOffset;
      // Compared as raw bytes, which works because both the old and the new start are multiples of
      // four: the padding between records stays right when they move together.
      EXPECT_EQ(0, std::memcmp(block.data() + c.recordsStart, original.data() + kFirstRecordOffset, recordBytes));
      TplDialog d;
      ASSERT_TRUE(ParseTemplate(block.data(), block.size(), &d));
      EXPECT_EQ(d.controls[0].offset, c.recordsStart);
      EXPECT_EQ(d.end, c.recordsStart + recordBytes);
      ExpectWizardControls(d, *lang.controls);
      // The style must come through unchanged, the set-font bit included, or the dialog manager
      // would not look for the font block.
      EXPECT_EQ(d.style, 0x80C800C8u);
      EXPECT_EQ(d.fontOffset, kFontSizeFieldOffset);
      EXPECT_EQ(d.pointSize, 11);
      EXPECT_EQ(d.weight, 400);
      EXPECT_EQ(d.italic, 0);
      EXPECT_EQ(d.charset, 1);
      EXPECT_TRUE(d.face == face);
      // The header before the font block is untouched.
      EXPECT_EQ(0, std::memcmp(block.data(), original.data(), kFontSizeFieldOffset));
      if (c.recordsStart < kFirstRecordOffset) {
        // Moved toward the start: the old template area's last bytes keep their contents.
        const size_t shift = kFirstRecordOffset - c.recordsStart;
        EXPECT_EQ(0, std::memcmp(block.data() + original.size() - shift, original.data() + original.size() - shift, shift));
      }
      // Slack behind the moved records stays zero.
      for (size_t i = std::max(original.size(), d.end); i < block.size(); ++i) ASSERT_EQ(block[i], 0) << i;
    }
  }
}

// A face of 32 characters needs 33 with its terminator, more than the 32 a LOGFONT face name
// holds. Refusal means a return of 0 with no byte changed, so one block can serve all three
// lengths and still be good for the accepted face of 31 at the end.
TEST(FontRewrite, FaceOf32IsRefused) {
  for (const Language& lang : Languages()) {
    SCOPED_TRACE(lang.name);
    const std::vector<uint8_t> original = ReadAll(lang.path.c_str());
    std::vector<uint8_t> block(original);
    block.resize(original.size() + 64, 0);
    std::vector<uint8_t> before = block;
    for (size_t length : {32u, 33u, 127u}) {
      std::u16string face = Face(length);
      EXPECT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), face.c_str(), 12), 0);
      EXPECT_EQ(block, before);
      EXPECT_TRUE(StyleOf(block, 12) & kDsSetFont);
    }
    // 31 is the longest accepted.
    EXPECT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), Face(31).c_str(), 12), 1);
  }
}

TEST(FontRewrite, CapacityTooSmallLeavesTheTemplate) {
  const std::vector<uint8_t> original = ReadAll(TemplatePath(1033).c_str());
  ASSERT_FALSE(original.empty());
  // Without slack a longer face cannot be taken; a shorter one can.
  std::vector<uint8_t> block(original);
  EXPECT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), Face(15).c_str(), 9), 0);
  EXPECT_EQ(block, original);
  // The limit to the byte: a face of 15 starts the records at 80, four bytes later than in the
  // authored template. Three spare bytes are therefore refused and four are enough.
  block.resize(original.size() + 3, 0);
  std::vector<uint8_t> before = block;
  EXPECT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), Face(15).c_str(), 9), 0);
  EXPECT_EQ(block, before);
  block.resize(original.size() + 4, 0);
  EXPECT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), Face(15).c_str(), 9), 1);
  // Back to a block with no slack at all. A face of 8 starts the records at 68, before their old
  // place, so it needs no spare room.
  block = original;
  EXPECT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), Face(8).c_str(), 9), 1);
  // A size beyond the capacity is no template at all.
  EXPECT_EQ(RewriteDialogFont(block.data(), 100, 200, Face(8).c_str(), 9), 0);
}

// Small templates of either form, built field by field.
struct Builder {
  std::vector<uint8_t> b;
  void U16(uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  void U32(uint32_t v) {
    U16(static_cast<uint16_t>(v));
    U16(static_cast<uint16_t>(v >> 16));
  }
  // Writes the terminator as well, so an empty string comes out as a single zero word, the same
  // bytes PutName writes for an absent name.
  void Text(const char16_t* s) {
    for (; *s; ++s) U16(*s);
    U16(0);
  }
  // The word 0xFFFF in place of a first character tells the reader that a number follows and not a
  // string.
  void Ordinal(uint16_t v) {
    U16(0xFFFF);
    U16(v);
  }
  // Counts from the start of the vector, so the template has to begin at b[0]. Adds nothing when
  // the size is already a multiple of four.
  void Align() {
    while (b.size() % 4) b.push_back(0);
  }
};

// The values also serve as indexes into nameBytes in the search test, so their order matters.
enum NameKind { kNone, kOrdinal, kString };

void PutName(Builder* t, NameKind kind, const char16_t* text) {
  if (kind == kOrdinal) t->Ordinal(7);
  else if (kind == kString) t->Text(text);
  else t->U16(0);
}

// A template with one or two controls; font block when face is given.
std::vector<uint8_t> MakeTemplate(bool extended, NameKind menu, NameKind cls, const char16_t* face,
                                  uint16_t controls = 2, size_t* fontField = nullptr) {
  Builder t;
  // The bit and the font block go together. An empty face still counts as given; only a null
  // pointer leaves both out.
  uint32_t style = 0x80C80080 | (face ? kDsSetFont : 0);
  // The extended form opens with version 1 and the 0xFFFF mark and puts the style last, at offset
  // 12. The plain form starts with the style, followed by the extended style.
  if (extended) {
    t.U16(1);
    t.U16(0xFFFF);
    t.U32(0);
    t.U32(0);
    t.U32(style);
  } else {
    t.U32(style);
    t.U32(0);
  }
  t.U16(controls);
  for (uint16_t v : {1, 2, 100, 50}) t.U16(v);
  PutName(&t, menu, u"MENU");
  PutName(&t, cls, u"MyDialogClass");
  t.Text(u"Caption");
  // Taken right after the caption, which is where the point size goes when there is a font block.
  if (fontField) *fontField = t.b.size();
  if (face) {
    t.U16(8);
    // Only the extended form has weight, italic and charset between the size and the face.
    if (extended) {
      t.U16(700);
      t.b.push_back(1);
      t.b.push_back(128);
    }
    t.Text(face);
  }
  for (uint16_t i = 0; i < controls; ++i) {
    // Each record starts on a multiple of four, but nothing is added after the last one. In the
    // extended form the first record takes 24 + 4 + 28 + 2 = 58 bytes, so two zeros precede the
    // second.
    t.Align();
    if (extended) {
      t.U32(0);
      t.U32(0);
      t.U32(0x50000000);
    } else {
      t.U32(0x50000000);
      t.U32(0);
    }
    for (uint16_t v : {1, 2, 30, 10}) t.U16(v);
    // The control's number is 32 bits wide in the extended form and 16 in the plain one.
    if (extended) t.U32(100u + i);
    else t.U16(static_cast<uint16_t>(100 + i));
    // 0x80 is the predefined number of the button class.
    t.Ordinal(0x80);
    t.Text(i ? u"Second" : u"First control");
    // Zero bytes of creation data; the word itself has to be there.
    t.U16(0);
  }
  return t.b;
}

TEST(FindFontSizeField, BothFormsWithEveryMenuAndClassForm) {
  const NameKind kinds[] = {kNone, kOrdinal, kString};
  for (bool extended : {true, false}) {
    for (NameKind menu : kinds) {
      for (NameKind cls : kinds) {
        SCOPED_TRACE(testing::Message() << "extended " << extended << ", menu " << menu << ", class " << cls);
        size_t expected = 0;
        std::vector<uint8_t> t = MakeTemplate(extended, menu, cls, u"Tahoma", 2, &expected);
        size_t header = extended ? 26 : 18;
        size_t nameBytes[] = {2, 4, 0};
        size_t menuBytes = menu == kString ? 10 : nameBytes[menu];
        size_t clsBytes = cls == kString ? 28 : nameBytes[cls];
        // Worked out apart from the builder: the string names take 10 and 28 bytes with their
        // terminators, the caption 16. Extended with a string menu and a numbered class gives 26 +
        // 10 + 4 + 16 = 56.
        EXPECT_EQ(expected, header + menuBytes + clsBytes + 16);
        EXPECT_EQ(FindFontSizeField(t.data(), t.size()), t.data() + expected);
        // Cut anywhere before the field's end, the search refuses rather than read on.
        for (size_t cut = 0; cut < expected; ++cut) {
          // Only the length is cut. The remaining bytes are still in memory, so a search that
          // ignored the length would find the field and fail here.
          EXPECT_EQ(FindFontSizeField(t.data(), cut), nullptr) << "cut at " << cut;
        }
        EXPECT_EQ(FindFontSizeField(t.data(), expected), t.data() + expected);
      }
    }
  }
}

TEST(FontRewrite, SmallTemplatesOfBothForms) {
  // Tahoma and Tahomx have the same length, so the text changes while the records stay put. The
  // last face has the full 31 characters.
  const char16_t* faces[] = {u"", u"A", u"Tahoma", u"Tahomx", u"Microsoft Sans Serif", u"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"};
  for (bool extended : {true, false}) {
    for (const char16_t* oldFace : faces) {
      for (const char16_t* newFace : faces) {
        SCOPED_TRACE(testing::Message() << "extended " << extended << ", old " << std::u16string(oldFace).size()
                                        << ", new " << std::u16string(newFace).size());
        std::vector<uint8_t> original = MakeTemplate(extended, kString, kOrdinal, oldFace);
        TplDialog before;
        ASSERT_TRUE(ParseTemplate(original.data(), original.size(), &before));
        std::vector<uint8_t> block(original);
        // Going from the empty face to the one of 31 uses all 64 bytes: in the extended form the
        // records move from 64 to 128, in the plain form from 52 to 116.
        block.resize(original.size() + 64, 0);
        ASSERT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), newFace, 10), 1);
        TplDialog after;
        ASSERT_TRUE(ParseTemplate(block.data(), block.size(), &after));
        EXPECT_TRUE(after.face == newFace);
        EXPECT_EQ(after.pointSize, 10);
        // The extended fixture carries 700, 1 and 128 here, unlike the 400, 0 and 1 of the real
        // templates, so fixed values written by the rewrite would show up.
        EXPECT_EQ(after.weight, before.weight);
        EXPECT_EQ(after.italic, before.italic);
        EXPECT_EQ(after.charset, before.charset);
        EXPECT_EQ(after.style, before.style);
        EXPECT_TRUE(after.menu == before.menu);
        EXPECT_TRUE(after.title == before.title);
        ASSERT_EQ(after.controls.size(), 2u);
        for (size_t i = 0; i < 2; ++i) EXPECT_TRUE(SameControl(after.controls[i], before.controls[i]));
      }
    }
  }
}

TEST(FontRewrite, TemplateWithoutFontBlockStaysAsAuthored) {
  for (bool extended : {true, false}) {
    std::vector<uint8_t> original = MakeTemplate(extended, kNone, kNone, nullptr);
    std::vector<uint8_t> block(original);
    block.resize(original.size() + 64, 0);
    std::vector<uint8_t> before = block;
    EXPECT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), u"Tahoma", 9), 0);
    EXPECT_EQ(block, before) << "extended " << extended;
  }
}

TEST(FontRewrite, NoControlsMeansNoMove) {
  std::vector<uint8_t> original = MakeTemplate(true, kNone, kNone, u"MS Shell Dlg", 0);
  std::vector<uint8_t> block(original);
  // Filled with a value other than zero so that stray zeros written behind the template are
  // noticed.
  block.resize(original.size() + 64, 0x5A);
  ASSERT_EQ(RewriteDialogFont(block.data(), block.size(), original.size(), u"Arial", 8), 1);
  TplDialog d;
  ASSERT_TRUE(ParseTemplate(block.data(), block.size(), &d));
  EXPECT_TRUE(d.face == u"Arial");
  // Nothing beyond the old template was touched.
  for (size_t i = original.size(); i < block.size(); ++i) ASSERT_EQ(block[i], 0x5A);
}

TEST(FontRewrite, MalformedTemplatesAreRefused) {
  std::vector<uint8_t> good = MakeTemplate(true, kNone, kNone, u"MS Shell Dlg");
  size_t field = 0;
  // Built a second time only to learn the field's offset, 46. The cuts below then fall at 3, 20,
  // 45, 50, 56 and 78; at 78 the face is complete but the records' start at 80 is not reached.
  MakeTemplate(true, kNone, kNone, u"MS Shell Dlg", 2, &field);
  // Cut inside the header, the title, the face, or before the records that are to move.
  for (size_t cut : {size_t{3}, size_t{20}, field - 1, field + 4, field + 10, field + 32}) {
    std::vector<uint8_t> block(good.begin(), good.begin() + cut);
    // The added room rules out capacity as the reason for the refusal; the used size passed on is
    // still cut.
    block.resize(cut + 64, 0);
    std::vector<uint8_t> before = block;
    EXPECT_EQ(RewriteDialogFont(block.data(), block.size(), cut, u"Segoe UI Variable", 9), 0) << cut;
    EXPECT_EQ(block, before) << cut;
  }
}

TEST(PointSize, FromHeightAndResolution) {
  const struct {
    int32_t height, dpi;
    uint16_t points;
  } cases[] = {
      {-12, 96, 9}, {-16, 96, 12}, {-15, 120, 9}, {-13, 96, 10},
      {12, 96, 9},  {16, 96, 12},  {13, 96, 10},  {-11, 96, 8}, {0, 96, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageFontPointSize(c.height, c.dpi), c.points) << c.height << "@" << c.dpi;
  }
  // A huge height is cut to 16 bits, as the point-size field holds no more.
  EXPECT_EQ(MessageFontPointSize(-100000, 96), static_cast<uint16_t>(75000));
  // The product's low 16 bits would be 0, so 65535 is not a cut size but the -1 that RoundedMulDiv
  // gives for failure, cut to 16 bits.
  EXPECT_EQ(MessageFontPointSize(INT32_MIN, 96), static_cast<uint16_t>(-1));
}

// Division by zero and a result beyond 32 bits both give -1. Only the result has to fit:
// 2147483647 * 2 / 2 passes although the product alone would overflow.
TEST(PointSize, MulDivRoundsHalvesAwayFromZero) {
  const struct {
    int32_t a, b, c, result;
  } cases[] = {
      {3, 1, 2, 2}, {-3, 1, 2, -2}, {3, -1, 2, -2}, {3, 1, -2, -2}, {5, 1, 4, 1},
      {7, 1, 4, 2}, {936, 1, 96, 10}, {1, 1, 0, -1}, {2147483647, 2, 1, -1}, {2147483647, 2, 2, 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoundedMulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
  }
}

}  // namespace
