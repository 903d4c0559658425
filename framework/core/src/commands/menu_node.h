// Menus that pages build: a tree of nodes, each a resource of the web view that made it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/menu.h"
#include "image_resource.h"
#include "resource_table.h"

namespace fw::detail {

enum class MenuKind : std::uint8_t { Menu, Submenu, MenuItem, Check, Icon, Predefined };

struct MenuNode : Resource {
  MenuKind kind = MenuKind::MenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;
  PredefinedItem predefined = PredefinedItem::Separator;
  std::vector<std::shared_ptr<MenuNode>> items;  // Menu and Submenu only
  std::shared_ptr<ImageResource> icon;           // Icon only

  bool is_container() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
  // Depth first, this node included; nullptr when absent.
  MenuNode* find(std::string_view item_id);
  bool contains(const MenuNode* node) const;
};

std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_named(std::string_view name);
std::optional<PredefinedItem> predefined_named(std::string_view name);

// The entries as the backends show them (a popup, the application menu).
std::vector<MenuEntry> menu_entries(const MenuNode& container);
// The check items below `container` and whether each is checked.
void collect_checks(const MenuNode& container, std::map<std::string, bool>& out);
// An application menu: its top-level items must all be submenus.
Result<Menu> application_menu(const MenuNode& menu);

}  // namespace fw::detail
