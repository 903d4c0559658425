// Saves each window's geometry and state by label and restores it when a window of that
// label is created again.
//
// File: <XDG_CONFIG_HOME>/<identifier>/<filename> (".window-state.json" by default), one
// object per label: {"main":{"width":1200,"height":800,"x":40,"y":30,"maximized":false,
// "visible":true,"fullscreen":false}}, sizes and positions in physical pixels, the size
// being the inner size. Only the properties of the chosen flags are written and restored.
// Decorations are never saved or restored: windows keep those of their configuration entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fw/component.h"
#include "fw/geometry.h"
#include "fw/support/result.h"

namespace fw {

class AppHandle;
class Window;

namespace window_state {

enum class StateFlags : std::uint32_t {
  SIZE = 1u << 0,
  POSITION = 1u << 1,
  MAXIMIZED = 1u << 2,
  VISIBLE = 1u << 3,
  DECORATIONS = 1u << 4,
  FULLSCREEN = 1u << 5,
  ALL = (1u << 6) - 1,
};
constexpr StateFlags operator|(StateFlags a, StateFlags b) noexcept {
  return static_cast<StateFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr StateFlags operator&(StateFlags a, StateFlags b) noexcept {
  return static_cast<StateFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr StateFlags operator~(StateFlags a) noexcept {
  return static_cast<StateFlags>(~static_cast<std::uint32_t>(a) &
                                 static_cast<std::uint32_t>(StateFlags::ALL));
}
constexpr bool has(StateFlags set, StateFlags flag) noexcept {
  return (set & flag) == flag;
}

inline constexpr std::string_view DEFAULT_FILENAME = ".window-state.json";

// Saved sizes must be 1..COORDINATE_LIMIT and positions within +-COORDINATE_LIMIT; other
// values are not a window anyone can see, so they are not restored and the window keeps the
// size of its entry or the place the backend (the window manager) gives it. Positions
// inside that range but beyond the current screens are left to the window manager too,
// which keeps windows reachable; the core does not know the screens.
inline constexpr std::int64_t COORDINATE_LIMIT = 32768;

struct SavedWindow {
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> position;
  std::optional<bool> maximized;
  std::optional<bool> visible;
  std::optional<bool> fullscreen;
  friend bool operator==(const SavedWindow&, const SavedWindow&) = default;
};
using SavedWindows = std::map<std::string, SavedWindow, std::less<>>;

// The file's text for the properties of `flags`.
std::string encode(const SavedWindows& windows, StateFlags flags);

struct Decoded {
  SavedWindows windows;
  std::vector<std::string> problems;  // entries skipped, one line each
};
// Fails when the text is not a JSON object; an entry of the wrong form is skipped and
// named in `problems`; values out of range are left out of the entry.
Result<Decoded> decode(std::string_view text);

class WindowState final : public Component {
 public:
  WindowState(StateFlags flags, std::string filename);

  std::string_view name() const override { return "window-state"; }
  Status initialize(const AppHandle& app, const Json* settings) override;
  void before_run(const AppHandle& app) override;  // reads the file
  void window_created(const Window& window) override;
  void window_event(const Window& window, const WindowEvent& event) override;
  void exiting(const AppHandle& app) override;

  const std::filesystem::path& path() const noexcept { return path_; }
  // Takes the current state of the window into the saved set and writes the file.
  Status save(const Window& window);
  Status write_file();
  SavedWindows saved() const;

 private:
  // Geometry of a normal window always; the state flags too when `with_flags`.
  void capture(const Window& window, bool with_flags);
  void restore(const Window& window, const SavedWindow& saved);

  StateFlags flags_;
  std::string filename_;
  std::filesystem::path path_;
  mutable std::mutex mutex_;
  SavedWindows saved_;
  std::set<std::string, std::less<>> open_labels_;
};

}  // namespace window_state

// The shell passes StateFlags::ALL & ~StateFlags::DECORATIONS.
std::unique_ptr<Component> make_window_state(
    window_state::StateFlags flags = window_state::StateFlags::ALL,
    std::string filename = std::string(window_state::DEFAULT_FILENAME));

}  // namespace fw
