// The application menu as this platform shows it: which standard items exist here, their
// labels and keys, and the keys of the application's own accelerators.
#pragma once

#include <gdk/gdk.h>

#include <string>
#include <string_view>
#include <vector>

#include "fw/menu.h"

namespace fw::gtk {

struct KeyBinding {
  guint key = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
  friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

// Services, Hide Others and Show All have no equivalent here and are left out;
// separators that would end up first, last or twice in a row are dropped.
std::vector<MenuEntry> platform_entries(const std::vector<MenuEntry>& entries);

// English label of a standard item ("About Kestrion", "Select All", "Zoom", ...).
std::string predefined_label(PredefinedItem item, std::string_view app_name);

// Keys of a standard item; the first is the one shown. Editing items are listed but the
// web view handles those keys itself (see predefined_keys_are_native).
std::vector<KeyBinding> predefined_keys(PredefinedItem item);
bool predefined_keys_are_native(PredefinedItem item);

// Keys of an accelerator text such as "CmdOrCtrl+[" or "CmdOrCtrl+Plus" (CmdOrCtrl is
// Ctrl here); empty when the text does not parse or names no key.
std::vector<KeyBinding> accelerator_keys(const std::string& text);

}  // namespace fw::gtk
