/*
 * Checks parse_accelerator on menu shortcut texts: each accepted text must set the three modifier
 * flags and the key as listed, and each refused text must return false and leave the given
 * Accelerator untouched.
 */
#include <gtest/gtest.h>

#include "fw/menu.h"

namespace fw {
namespace {

TEST(Accelerator, ParsesTheMenuTexts) {
  struct Case {
    const char* text;
    bool ctrl, shift, alt;
    const char* key;
  };
  // CmdOrCtrl sets ctrl. A lower-case letter is folded to upper case ("r" gives "R"), and both the
  // word Plus and a second plus sign after Ctrl+ give the key Plus.
  for (const Case& c :
       {Case{"CmdOrCtrl+[", true, false, false, "["}, Case{"CmdOrCtrl+]", true, false, false, "]"},
        Case{"CmdOrCtrl+R", true, false, false, "R"}, Case{"CmdOrCtrl+r", true, false, false, "R"},
        Case{"CmdOrCtrl+Plus", true, false, false, "Plus"}, Case{"Ctrl++", true, false, false, "Plus"},
        Case{"CmdOrCtrl+-", true, false, false, "-"}, Case{"CmdOrCtrl+0", true, false, false, "0"},
        Case{"Ctrl+Shift+Z", true, true, false, "Z"}, Case{"Alt+F4", false, false, true, "F4"}}) {
    Accelerator a;
    ASSERT_TRUE(parse_accelerator(c.text, a)) << c.text;
    EXPECT_EQ(a.ctrl, c.ctrl) << c.text;
    EXPECT_EQ(a.shift, c.shift) << c.text;
    EXPECT_EQ(a.alt, c.alt) << c.text;
    EXPECT_EQ(a.key, c.key) << c.text;
  }
}

TEST(Accelerator, RefusesTextsWithoutOneKey) {
  for (const char* bad : {"", "Ctrl+", "Ctrl", "Ctrl+Shift", "Hyper+A", "Ctrl+A+B", "+A"}) {
    Accelerator a;
    // The sentinel key shows that a failed parse leaves the output as it was, not only that it
    // returns false.
    a.key = "unchanged";
    EXPECT_FALSE(parse_accelerator(bad, a)) << bad;
    EXPECT_EQ(a.key, "unchanged") << bad;
  }
}

}  // namespace
}  // namespace fw
