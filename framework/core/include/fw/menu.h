// The application menu as a description; the backend turns it into native widgets.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace fw {

enum class PredefinedItem : std::uint8_t {
  About,
  Services,
  Hide,
  HideOthers,
  ShowAll,
  Quit,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  Fullscreen,
  Minimize,
  Maximize,
  CloseWindow,
  Separator,
};

struct MenuItem {
  std::string id;
  std::string label;
  std::string accelerator;  // e.g. "CmdOrCtrl+[" ; CmdOrCtrl is Ctrl on Linux
  bool enabled = true;
};

struct Submenu;
using MenuEntry = std::variant<MenuItem, PredefinedItem, Submenu>;

struct Submenu {
  std::string title;
  std::vector<MenuEntry> entries;
};

struct Menu {
  std::vector<Submenu> submenus;
};

// Parsed accelerator: modifiers and a key name ("[", "]", "R", "Plus", "-", "0", "F", ...).
struct Accelerator {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
  std::string key;
};
// Accepts the menu layer's texts: "CmdOrCtrl+[", "CmdOrCtrl+Plus", "Ctrl+Shift+Z", ...
bool parse_accelerator(const std::string& text, Accelerator& out);

}  // namespace fw
