/*
 * Converts the platform-neutral menu description into what GTK shows. platform_entries filters and
 * tidies the entry tree, predefined_label and predefined_keys give the standard items their text
 * and key bindings, and accelerator_keys parses an accelerator text into GDK key and modifier
 * pairs. keys_named maps one key name to every keyval that should trigger it, so one accelerator
 * can yield several bindings that share one modifier mask.
 */
#include "menu_model.h"

#include <cctype>
#include <utility>
#include <variant>

namespace fw::gtk {
namespace {

// Builds a GDK modifier mask from four flags, with alt as GDK_MOD1_MASK; ctrl and shift together
// give GDK_CONTROL_MASK | GDK_SHIFT_MASK, the mask Redo uses below.
GdkModifierType mods_of(bool ctrl, bool shift, bool alt, bool super) {
  int m = 0;
  if (ctrl) m |= GDK_CONTROL_MASK;
  if (shift) m |= GDK_SHIFT_MASK;
  if (alt) m |= GDK_MOD1_MASK;
  if (super) m |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(m);
}

constexpr GdkModifierType CTRL = GDK_CONTROL_MASK;

bool is_separator(const MenuEntry& e) {
  const auto* p = std::get_if<PredefinedItem>(&e);
  return p != nullptr && *p == PredefinedItem::Separator;
}

// Custom items and submenus always pass; among the standard items only these three are rejected.
bool has_equivalent(const MenuEntry& e) {
  const auto* p = std::get_if<PredefinedItem>(&e);
  return p == nullptr || (*p != PredefinedItem::Services && *p != PredefinedItem::HideOthers &&
                          *p != PredefinedItem::ShowAll);
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The key names of the menu layer, and the keys each stands for.
std::vector<guint> keys_named(const std::string& name) {
  // An empty name yields no keys, which also guards the name[0] reads further down.
  if (name.empty()) return {};
  // Plus also binds the equal key and the keypad plus, so the same accelerator matches any of the
  // three keys.
  if (name == "Plus" || name == "+") return {GDK_KEY_plus, GDK_KEY_equal, GDK_KEY_KP_Add};
  if (name == "-" || name == "Minus") return {GDK_KEY_minus, GDK_KEY_KP_Subtract};
  if (name == "[") return {GDK_KEY_bracketleft};
  if (name == "]") return {GDK_KEY_bracketright};
  if (name == "=") return {GDK_KEY_equal};
  if (name.size() == 1) {
    auto c = static_cast<unsigned char>(name[0]);
    // A digit binds both the main-row key and the keypad key, by offset from each range's 0: "5"
    // gives GDK_KEY_5 and GDK_KEY_KP_5.
    if (std::isdigit(c))
      return {GDK_KEY_0 + static_cast<guint>(c - '0'), GDK_KEY_KP_0 + static_cast<guint>(c - '0')};
    if (std::isalpha(c)) return {gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)))};
    guint k = gdk_unicode_to_keyval(c);
    return k != 0 ? std::vector<guint>{k} : std::vector<guint>{};
  }
  // Matched ignoring case, so "pageup" and "ESC" are found too; names of one character never reach
  // this table.
  static const std::pair<const char*, guint> named[] = {
      {"Space", GDK_KEY_space},
      {"Enter", GDK_KEY_Return},
      {"Return", GDK_KEY_Return},
      {"Esc", GDK_KEY_Escape},
      {"Escape", GDK_KEY_Escape},
      {"Tab", GDK_KEY_Tab},
      {"Backspace", GDK_KEY_BackSpace},
      {"Delete", GDK_KEY_Delete},
      {"Insert", GDK_KEY_Insert},
      {"Up", GDK_KEY_Up},
      {"Down", GDK_KEY_Down},
      {"Left", GDK_KEY_Left},
      {"Right", GDK_KEY_Right},
      {"Home", GDK_KEY_Home},
      {"End", GDK_KEY_End},
      {"PageUp", GDK_KEY_Page_Up},
      {"PageDown", GDK_KEY_Page_Down},
  };
  for (const auto& [text, key] : named) {
    if (equals_ignoring_case(name, text)) return {key};
  }
  // Function keys: "f5" becomes "F5" and is looked up by its GDK name; the size cap admits at most
  // two characters after the F, and a name GDK does not know yields no key.
  if ((name[0] == 'F' || name[0] == 'f') && name.size() <= 3) {
    std::string upper = "F" + name.substr(1);
    guint k = gdk_keyval_from_name(upper.c_str());
    if (k != GDK_KEY_VoidSymbol && k != 0) return {k};
  }
  return {};
}

}  // namespace

// Example: [Separator, About, Separator, Services, Separator, Quit, Separator] gives [About,
// Separator, Quit]. The first separator is dropped because out is empty, Services is skipped, the
// next separator follows a kept separator, and the trailing one is popped after the loop. Submenus
// are filtered recursively and kept even when they end up empty.
std::vector<MenuEntry> platform_entries(const std::vector<MenuEntry>& entries) {
  std::vector<MenuEntry> out;
  for (const auto& e : entries) {
    if (!has_equivalent(e)) continue;
    // Checked against out rather than the input, so a separator left next to a skipped item is
    // still deduplicated.
    if (is_separator(e) && (out.empty() || is_separator(out.back()))) continue;
    if (const auto* sub = std::get_if<Submenu>(&e)) {
      out.emplace_back(Submenu{sub->title, platform_entries(sub->entries)});
      continue;
    }
    out.push_back(e);
  }
  while (!out.empty() && is_separator(out.back())) out.pop_back();
  return out;
}

std::string predefined_label(PredefinedItem item, std::string_view app_name) {
  std::string name(app_name);
  switch (item) {
    case PredefinedItem::About:
      return "About " + name;
    case PredefinedItem::Services:
      return "Services";
    case PredefinedItem::Hide:
      return "Hide " + name;
    case PredefinedItem::HideOthers:
      return "Hide Others";
    case PredefinedItem::ShowAll:
      return "Show All";
    case PredefinedItem::Quit:
      return "Quit " + name;
    case PredefinedItem::Undo:
      return "Undo";
    case PredefinedItem::Redo:
      return "Redo";
    case PredefinedItem::Cut:
      return "Cut";
    case PredefinedItem::Copy:
      return "Copy";
    case PredefinedItem::Paste:
      return "Paste";
    case PredefinedItem::SelectAll:
      return "Select All";
    case PredefinedItem::Fullscreen:
      return "Toggle Full Screen";
    case PredefinedItem::Minimize:
      return "Minimize";
    case PredefinedItem::Maximize:
      return "Zoom";
    case PredefinedItem::CloseWindow:
      return "Close Window";
    case PredefinedItem::Separator:
      return "";
  }
  return "";
}

// The first binding is the one displayed. Fullscreen answers both F11 alone and Ctrl+Super+F;
// items that reach default, such as About and Maximize, get no keys.
std::vector<KeyBinding> predefined_keys(PredefinedItem item) {
  auto ctrl = [](guint k) { return KeyBinding{k, CTRL}; };
  switch (item) {
    case PredefinedItem::Hide:
      return {ctrl(GDK_KEY_h)};
    case PredefinedItem::Quit:
      return {ctrl(GDK_KEY_q)};
    case PredefinedItem::Undo:
      return {ctrl(GDK_KEY_z)};
    case PredefinedItem::Redo:
      return {KeyBinding{GDK_KEY_z, mods_of(true, true, false, false)}};
    case PredefinedItem::Cut:
      return {ctrl(GDK_KEY_x)};
    case PredefinedItem::Copy:
      return {ctrl(GDK_KEY_c)};
    case PredefinedItem::Paste:
      return {ctrl(GDK_KEY_v)};
    case PredefinedItem::SelectAll:
      return {ctrl(GDK_KEY_a)};
    case PredefinedItem::Fullscreen:
      return {KeyBinding{GDK_KEY_F11, static_cast<GdkModifierType>(0)},
              KeyBinding{GDK_KEY_f, mods_of(true, false, false, true)}};
    case PredefinedItem::Minimize:
      return {ctrl(GDK_KEY_m)};
    case PredefinedItem::CloseWindow:
      return {ctrl(GDK_KEY_w)};
    default:
      return {};
  }
}

bool predefined_keys_are_native(PredefinedItem item) {
  switch (item) {
    case PredefinedItem::Undo:
    case PredefinedItem::Redo:
    case PredefinedItem::Cut:
    case PredefinedItem::Copy:
    case PredefinedItem::Paste:
    case PredefinedItem::SelectAll:
      return true;
    default:
      return false;
  }
}

// Every keyval of the named key gets the same mask; a Plus accelerator with only ctrl set yields
// three bindings, each with GDK_CONTROL_MASK. Unparsable text or an unknown key name yields an
// empty vector.
std::vector<KeyBinding> accelerator_keys(const std::string& text) {
  Accelerator acc;
  if (!parse_accelerator(text, acc)) return {};
  GdkModifierType mods = mods_of(acc.ctrl, acc.shift, acc.alt, acc.super);
  std::vector<KeyBinding> out;
  for (guint key : keys_named(acc.key)) out.push_back(KeyBinding{key, mods});
  return out;
}

}  // namespace fw::gtk
