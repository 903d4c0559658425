// A status icon in the desktop's panel (a StatusNotifier item on Linux), as the core asks a
// backend for one. UI thread only; the item leaves the panel when its object is destroyed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "fw/context.h"
#include "fw/menu.h"
#include "fw/support/result.h"

namespace fw {

// What the panel reports of the icon itself (a chosen menu item is reported through the
// menu's own callback).
struct TrayEvent {
  enum class Kind : std::uint8_t { SecondaryActivate, Scroll } kind = Kind::SecondaryActivate;
  enum class Direction : std::uint8_t { Up, Down, Left, Right } direction = Direction::Up;  // Scroll only
  std::int32_t delta = 0;                                                                   // Scroll only
};

struct NativeTraySpec {
  // Where the backend may keep the icon's picture as a file, when its toolkit needs one:
  // a directory of the application's own, made private (0700) by the backend if missing.
  std::filesystem::path icon_directory;
  std::function<void(const TrayEvent&)> event;
};

class NativeTray {
 public:
  virtual ~NativeTray() = default;
  virtual Status set_icon(const std::optional<Image>& icon) = 0;  // nullopt: no picture
  // The menu the panel shows for the icon; nullptr for none. Items named in `checks` have
  // a check mark (set or not); `activated` receives the ids of the application's items.
  virtual Status set_menu(const Submenu* menu, const std::map<std::string, bool>& checks,
                          std::function<void(const std::string& id)> activated) = 0;
  virtual Status set_title(const std::string& title) = 0;  // text beside the icon
  virtual Status set_tooltip(const std::string& tooltip) = 0;
  virtual Status set_visible(bool visible) = 0;
  // Moves the icon's file (if any) to another directory of the application's own.
  virtual Status set_icon_directory(const std::filesystem::path& directory) = 0;
};

}  // namespace fw
