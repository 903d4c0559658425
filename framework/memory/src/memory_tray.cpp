/*
 * A tray that records whatever the core sets on it: icon pixels copied into its own buffer, menu
 * with checks and callback, title, tooltip, visibility and icon directory. Every setter stores its
 * value and succeeds. Tests use choose and raise to report menu choices and icon events back
 * through the stored callback and the spec's event hook.
 */
#include "fw/memory/memory_tray.h"

#include <algorithm>

#include "fw/memory/memory_backend.h"

namespace fw::memory {

MemoryTray::~MemoryTray() {
  // The tray removes itself from the backend's list, unless the backend was destroyed first and
  // cleared this pointer.
  if (backend != nullptr) std::erase(backend->trays_, this);
}

Status MemoryTray::set_icon(const std::optional<Image>& picture) {
  // Passing nullopt clears the icon.
  if (!picture) {
    icon.reset();
    return {};
  }
  icon = MemoryTrayIcon{{picture->rgba.begin(), picture->rgba.end()}, picture->width, picture->height};
  return {};
}

Status MemoryTray::set_menu(const Submenu* shown, const std::map<std::string, bool>& checks,
                            std::function<void(const std::string& id)> activated) {
  // A null menu also clears the checks and the callback, so choose returns false afterwards.
  if (shown == nullptr) {
    menu.reset();
    menu_checks.clear();
    menu_activated = nullptr;
    return {};
  }
  menu = *shown;
  menu_checks = checks;
  menu_activated = std::move(activated);
  return {};
}

Status MemoryTray::set_title(const std::string& text) {
  title = text;
  return {};
}

Status MemoryTray::set_tooltip(const std::string& text) {
  tooltip = text;
  return {};
}

Status MemoryTray::set_visible(bool shown) {
  visible = shown;
  return {};
}

Status MemoryTray::set_icon_directory(const std::filesystem::path& directory) {
  spec.icon_directory = directory;
  return {};
}

bool MemoryTray::choose(const std::string& id) {
  // The id is passed on unchecked and need not name an item in the stored menu.
  if (!menu || !menu_activated) return false;
  menu_activated(id);
  return true;
}

void MemoryTray::raise(const TrayEvent& event) {
  if (spec.event) spec.event(event);
}

}  // namespace fw::memory
