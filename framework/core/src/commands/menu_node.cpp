/*
 * Maps menu kind names and standard-item names to their enum values and back through constant
 * tables. It also searches node trees and flattens a tree into the Menu, Submenu and MenuEntry
 * values that backends display. Name lookups are case-sensitive linear scans. A popup needs two
 * passes over the same tree, menu_entries for what is shown and collect_checks for each check
 * item's state, because entries carry no checked flag.
 */
#include "menu_node.h"

#include <utility>

namespace fw::detail {
namespace {

constexpr std::pair<std::string_view, MenuKind> KINDS[] = {
    {"Menu", MenuKind::Menu},   {"Submenu", MenuKind::Submenu}, {"MenuItem", MenuKind::MenuItem},
    {"Check", MenuKind::Check}, {"Icon", MenuKind::Icon},       {"Predefined", MenuKind::Predefined},
};

constexpr std::pair<std::string_view, PredefinedItem> PREDEFINED[] = {
    {"About", PredefinedItem::About},
    {"Services", PredefinedItem::Services},
    {"Hide", PredefinedItem::Hide},
    {"HideOthers", PredefinedItem::HideOthers},
    {"ShowAll", PredefinedItem::ShowAll},
    {"Quit", PredefinedItem::Quit},
    {"Undo", PredefinedItem::Undo},
    {"Redo", PredefinedItem::Redo},
    {"Cut", PredefinedItem::Cut},
    {"Copy", PredefinedItem::Copy},
    {"Paste", PredefinedItem::Paste},
    {"SelectAll", PredefinedItem::SelectAll},
    {"Fullscreen", PredefinedItem::Fullscreen},
    {"Minimize", PredefinedItem::Minimize},
    {"Maximize", PredefinedItem::Maximize},
    {"CloseWindow", PredefinedItem::CloseWindow},
    {"Separator", PredefinedItem::Separator},
};

}  // namespace

// Pre-order: the node itself first, then each item's subtree in order, so the first match wins
// when ids repeat.
MenuNode* MenuNode::find(std::string_view item_id) {
  if (id == item_id) return this;
  for (auto& item : items) {
    if (MenuNode* found = item->find(item_id)) return found;
  }
  return nullptr;
}

// Pointer identity, not id equality; the menu commands use it to refuse an insert that would make
// a cycle.
bool MenuNode::contains(const MenuNode* node) const {
  if (node == this) return true;
  for (const auto& item : items) {
    if (item->contains(node)) return true;
  }
  return false;
}

// Every MenuKind value has a row in KINDS, so the fallback answers only for a value outside the
// enum.
std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [name, k] : KINDS) {
    if (k == kind) return name;
  }
  return "MenuItem";
}

std::optional<MenuKind> menu_kind_named(std::string_view name) {
  for (const auto& [n, k] : KINDS) {
    if (n == name) return k;
  }
  return std::nullopt;
}

std::optional<PredefinedItem> predefined_named(std::string_view name) {
  for (const auto& [n, item] : PREDEFINED) {
    if (n == name) return item;
  }
  return std::nullopt;
}

// Check and Icon nodes become plain MenuItem entries. Their checked state travels separately
// through collect_checks, and the icon is not part of an entry.
std::vector<MenuEntry> menu_entries(const MenuNode& container) {
  std::vector<MenuEntry> out;
  for (const auto& node : container.items) {
    switch (node->kind) {
      case MenuKind::Menu:
        break;  // never an item (refused when added)
      case MenuKind::Submenu:
        out.emplace_back(Submenu{node->text, menu_entries(*node)});
        break;
      case MenuKind::Predefined:
        out.emplace_back(node->predefined);
        break;
      case MenuKind::Check:
      case MenuKind::MenuItem:
      case MenuKind::Icon:
        out.emplace_back(MenuItem{node->id, node->text, node->accelerator, node->enabled});
        break;
    }
  }
  return out;
}

// Descends into Submenu nodes only. The map is keyed by id, so with duplicate ids the node visited
// last decides.
void collect_checks(const MenuNode& container, std::map<std::string, bool>& out) {
  for (const auto& node : container.items) {
    if (node->kind == MenuKind::Check) out[node->id] = node->checked;
    if (node->kind == MenuKind::Submenu) collect_checks(*node, out);
  }
}

// The whole menu is refused at the first top-level item that is not a submenu.
Result<Menu> application_menu(const MenuNode& menu) {
  Menu out;
  for (const auto& node : menu.items) {
    if (node->kind != MenuKind::Submenu) return error("an application menu holds submenus only");
    out.submenus.push_back(Submenu{node->text, menu_entries(*node)});
  }
  return out;
}

}  // namespace fw::detail
