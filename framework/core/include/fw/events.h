// Window events as the windowing layer delivers them, and application events by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "fw/geometry.h"

namespace fw {

// A close request that a listener may prevent; the window closes after the listeners
// return unless one of them prevented it.
class CloseRequest {
 public:
  void prevent_close() noexcept { prevented_ = true; }
  bool prevented() const noexcept { return prevented_; }

 private:
  bool prevented_ = false;
};

enum class Theme : std::uint8_t { Light, Dark };
enum class DragDropKind : std::uint8_t { Enter, Over, Drop, Leave };

namespace window_event {
struct Resized {
  PhysicalSize size;
};
struct Moved {
  PhysicalPosition position;
};
struct CloseRequested {
  CloseRequest* request;
};  // valid during the callback only
struct Destroyed {};
struct Focused {
  bool focused;
};
struct ScaleFactorChanged {
  double scale_factor;
  PhysicalSize inner_size;
};
struct DragDrop {
  DragDropKind kind;
  std::vector<std::string> paths;
  PhysicalPosition position;
};
struct ThemeChanged {
  Theme theme;
};
}  // namespace window_event

using WindowEvent =
    std::variant<window_event::Resized, window_event::Moved, window_event::CloseRequested,
                 window_event::Destroyed, window_event::Focused, window_event::ScaleFactorChanged,
                 window_event::DragDrop, window_event::ThemeChanged>;

// An application event: a name and its JSON payload as text.
struct Event {
  std::string name;
  std::string payload;
};
using EventId = std::uint64_t;

}  // namespace fw
