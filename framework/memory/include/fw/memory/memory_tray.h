// A status icon of the in-memory backend: what the core set on it, kept for tests, and
// the panel's reports raised by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fw/tray.h"

namespace fw::memory {

class MemoryBackend;

struct MemoryTrayIcon {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class MemoryTray final : public NativeTray {
 public:
  explicit MemoryTray(NativeTraySpec spec) : spec(std::move(spec)) {}
  ~MemoryTray() override;
  MemoryTray(const MemoryTray&) = delete;
  MemoryTray& operator=(const MemoryTray&) = delete;

  Status set_icon(const std::optional<Image>& icon) override;
  Status set_menu(const Submenu* menu, const std::map<std::string, bool>& checks,
                  std::function<void(const std::string& id)> activated) override;
  Status set_title(const std::string& text) override;
  Status set_tooltip(const std::string& text) override;
  Status set_visible(bool shown) override;
  Status set_icon_directory(const std::filesystem::path& directory) override;

  // Test helpers: the panel reports a chosen menu item (false when the tray has no menu)
  // or an event of the icon.
  bool choose(const std::string& id);
  void raise(const TrayEvent& event);

  NativeTraySpec spec;  // icon_directory follows set_icon_directory
  std::optional<MemoryTrayIcon> icon;
  std::optional<Submenu> menu;
  std::map<std::string, bool> menu_checks;
  std::function<void(const std::string& id)> menu_activated;
  std::string title, tooltip;
  bool visible = true;
  MemoryBackend* backend = nullptr;  // cleared when the backend goes first
};

}  // namespace fw::memory
