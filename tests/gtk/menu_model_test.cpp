/*
 * The tests cover the GTK menu model's pure helpers. platform_entries keeps only the entries that
 * have a GTK equivalent, tidies separators and recurses into submenus. predefined_label gives the
 * English labels. accelerator_keys turns accelerator texts into GDK key bindings. predefined_keys
 * and predefined_keys_are_native give each predefined item's shortcuts and say whether the web
 * view handles them itself. describe flattens entries to strings, so a whole list is compared in
 * one assertion.
 */
#include "menu_model.h"

#include <gtest/gtest.h>

#include <variant>

#include "test_support/case_names.h"

namespace fw::gtk {
namespace {

using P = PredefinedItem;

// Items become their id, separators become "-", other predefined items become their label with
// "App" as the name, and submenus become their title in brackets; a submenu's own entries are not
// listed.
std::vector<std::string> describe(const std::vector<MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (const auto* item = std::get_if<MenuItem>(&e)) {
      out.push_back(item->id);
    } else if (const auto* p = std::get_if<PredefinedItem>(&e)) {
      out.push_back(*p == P::Separator ? "-" : predefined_label(*p, "App"));
    } else {
      out.push_back("[" + std::get<Submenu>(e).title + "]");
    }
  }
  return out;
}

TEST(PlatformEntries, LeavesOutItemsWithoutEquivalentAndTheirSeparators) {
  std::vector<MenuEntry> app{P::About,      P::Separator, P::Services,  P::Separator, P::Hide,
                             P::HideOthers, P::ShowAll,   P::Separator, P::Quit};
  // Services, HideOthers and ShowAll are dropped. Dropping Services leaves two separators side by
  // side, and they collapse into one.
  EXPECT_EQ(describe(platform_entries(app)),
            (std::vector<std::string>{"About App", "-", "Hide App", "-", "Quit App"}));
}

TEST(PlatformEntries, DropsLeadingTrailingAndRepeatedSeparators) {
  std::vector<MenuEntry> entries{P::Separator,
                                 P::Services,
                                 P::Separator,
                                 MenuItem{"a", "A", "", true},
                                 P::Separator,
                                 P::Separator,
                                 MenuItem{"b", "B", "", true},
                                 P::Separator,
                                 P::ShowAll};
  // Dropping Services and ShowAll leaves: separator, separator, a, separator, separator, b,
  // separator. The leading and trailing separators go, and the middle pair becomes one.
  EXPECT_EQ(describe(platform_entries(entries)), (std::vector<std::string>{"a", "-", "b"}));
}

TEST(PlatformEntries, FiltersNestedSubmenus) {
  std::vector<MenuEntry> entries{Submenu{"Inner", {P::Services, P::Separator, P::Copy}}};
  auto out = platform_entries(entries);
  ASSERT_EQ(out.size(), 1u);
  // Inside the submenu Services goes, which leaves the separator leading, so only Copy stays.
  EXPECT_EQ(describe(std::get<Submenu>(out[0]).entries), (std::vector<std::string>{"Copy"}));
}

TEST(PredefinedLabel, UsesTheMenuLayersEnglishLabels) {
  EXPECT_EQ(predefined_label(P::About, "Kestrion"), "About Kestrion");
  EXPECT_EQ(predefined_label(P::Quit, "Kestrion"), "Quit Kestrion");
  EXPECT_EQ(predefined_label(P::SelectAll, "Kestrion"), "Select All");
  EXPECT_EQ(predefined_label(P::Maximize, "Kestrion"), "Zoom");
  EXPECT_EQ(predefined_label(P::CloseWindow, "Kestrion"), "Close Window");
  EXPECT_EQ(predefined_label(P::Fullscreen, "Kestrion"), "Toggle Full Screen");
}

constexpr auto CTRL = GDK_CONTROL_MASK;
// OR-ing two GdkModifierType masks gives an int, so the result is cast back to the enum.
constexpr auto CTRL_SHIFT = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

struct AccelCase {
  const char* text;
  std::vector<KeyBinding> keys;
};

class AcceleratorKeys : public ::testing::TestWithParam<AccelCase> {};

TEST_P(AcceleratorKeys, MapsTheMenuLayersTexts) {
  EXPECT_EQ(accelerator_keys(GetParam().text), GetParam().keys) << GetParam().text;
}

// One text can give several bindings: Plus binds plus, equal and keypad plus, and "-" and "0" also
// bind their keypad keys. A key without a modifier has a zero mask. An unknown key name or an
// empty text gives no bindings, not an error.
INSTANTIATE_TEST_SUITE_P(
    Texts, AcceleratorKeys,
    ::testing::Values(AccelCase{"CmdOrCtrl+[", {{GDK_KEY_bracketleft, CTRL}}},
                      AccelCase{"CmdOrCtrl+]", {{GDK_KEY_bracketright, CTRL}}},
                      AccelCase{"CmdOrCtrl+R", {{GDK_KEY_r, CTRL}}},
                      AccelCase{"CmdOrCtrl+Plus",
                                {{GDK_KEY_plus, CTRL}, {GDK_KEY_equal, CTRL}, {GDK_KEY_KP_Add, CTRL}}},
                      AccelCase{"CmdOrCtrl+-", {{GDK_KEY_minus, CTRL}, {GDK_KEY_KP_Subtract, CTRL}}},
                      AccelCase{"CmdOrCtrl+0", {{GDK_KEY_0, CTRL}, {GDK_KEY_KP_0, CTRL}}},
                      AccelCase{"Ctrl+Shift+Z", {{GDK_KEY_z, CTRL_SHIFT}}},
                      AccelCase{"F11", {{GDK_KEY_F11, static_cast<GdkModifierType>(0)}}},
                      AccelCase{"CmdOrCtrl+NoSuchKey", {}}, AccelCase{"", {}}),
    [](const auto& info) { return kestrion::test_support::indexed_case_name(info.index, info.param.text); });

TEST(PredefinedKeys, EditingKeysAreLeftToTheWebView) {
  for (auto item : {P::Undo, P::Redo, P::Cut, P::Copy, P::Paste, P::SelectAll}) {
    // Editing shortcuts still have bindings, but they are reported as the web view's to handle.
    EXPECT_TRUE(predefined_keys_are_native(item));
    EXPECT_FALSE(predefined_keys(item).empty());
  }
  for (auto item : {P::Quit, P::Minimize, P::CloseWindow, P::Fullscreen}) {
    EXPECT_FALSE(predefined_keys_are_native(item));
  }
  EXPECT_EQ(predefined_keys(P::CloseWindow), (std::vector<KeyBinding>{{GDK_KEY_w, CTRL}}));
  EXPECT_EQ(predefined_keys(P::Minimize), (std::vector<KeyBinding>{{GDK_KEY_m, CTRL}}));
  EXPECT_EQ(predefined_keys(P::Hide), (std::vector<KeyBinding>{{GDK_KEY_h, CTRL}}));
  auto fullscreen = predefined_keys(P::Fullscreen);
  ASSERT_EQ(fullscreen.size(), 2u);
  EXPECT_EQ(fullscreen[0].key, static_cast<guint>(GDK_KEY_F11));
  // Fullscreen has two bindings: F11 first, then Ctrl+Super+F.
  EXPECT_EQ(fullscreen[1],
            (KeyBinding{GDK_KEY_f, static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SUPER_MASK)}));
  // About has no shortcut.
  EXPECT_TRUE(predefined_keys(P::About).empty());
}

}  // namespace
}  // namespace fw::gtk
