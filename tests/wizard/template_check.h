/*
 * Compares a template that ParseTemplate has read into a TplDialog with the expected tables, field
 * by field. The controls and the header are checked apart because a font rewrite must leave the
 * controls alone, while the header check also demands the authored font and so suits just the
 * unchanged template. A failed ASSERT leaves ExpectWizardControls but not the calling test, which
 * runs on.
 */
#pragma once
// GoogleTest checks of a parsed IDD_WIZARD against the expected tables.
#include <gtest/gtest.h>

#include <string>

#include "template_expect.h"
#include "template_parse.h"

// The thirteen controls, in order, with every field of their records.
inline void ExpectWizardControls(const TplDialog& d, const ExpectedControl (&expected)[13]) {
  ASSERT_EQ(d.count, 13);
  // count is what the header claims, the vector what was read; the loop below indexes up to 12.
  ASSERT_EQ(d.controls.size(), 13u);
  for (size_t i = 0; i < 13; ++i) {
    SCOPED_TRACE(testing::Message() << "control " << i + 1);
    const TplControl& c = d.controls[i];
    const ExpectedControl& e = expected[i];
    // Records start on 4-byte boundaries counted from the template's start.
    EXPECT_EQ(c.offset % 4, 0u);
    EXPECT_EQ(c.helpId, 0u);
    EXPECT_EQ(c.id, e.id);
    EXPECT_EQ(c.style, e.style);
    EXPECT_EQ(c.exStyle, e.exStyle);
    EXPECT_EQ(c.x, e.x);
    EXPECT_EQ(c.y, e.y);
    EXPECT_EQ(c.cx, e.cx);
    EXPECT_EQ(c.cy, e.cy);
    if (e.classOrdinal) {
      EXPECT_TRUE(c.cls.ordinal);
      EXPECT_EQ(c.cls.value, e.classOrdinal);
    } else {
      EXPECT_FALSE(c.cls.ordinal);
      EXPECT_TRUE(c.cls.text == u"RichEdit20W");
    }
    if (e.caption) {
      EXPECT_FALSE(c.text.ordinal);
      EXPECT_TRUE(c.text.text == e.caption);
    } else {
      EXPECT_TRUE(c.text.ordinal);
      EXPECT_EQ(c.text.value, 119);
    }
    EXPECT_EQ(c.extraBytes, 0);
  }
}

// The header and font as authored.
inline void ExpectWizardHeader(const TplDialog& d) {
  EXPECT_TRUE(d.extended);
  EXPECT_EQ(d.helpId, 0u);
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.style, 0x80C800C8u);
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.cx, 271);
  EXPECT_EQ(d.cy, 220);
  EXPECT_FALSE(d.menu.ordinal);
  EXPECT_TRUE(d.menu.text.empty());
  EXPECT_FALSE(d.cls.ordinal);
  EXPECT_TRUE(d.cls.text.empty());
  EXPECT_TRUE(d.title == u"Title");
  // The header takes 26 bytes, the empty menu and class 2 each, and "Title" with its null 12: 42
  // in all.
  EXPECT_EQ(d.fontOffset, kFontSizeFieldOffset);
  EXPECT_TRUE(d.hasFont);
  EXPECT_EQ(d.pointSize, 9);
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.italic, 0);
  EXPECT_EQ(d.charset, 1);
  EXPECT_TRUE(d.face == u"MS Shell Dlg");
}
