#include "fw/components/window_state.h"

#include <system_error>
#include <variant>

#include "fw/app.h"
#include "fw/support/atomic_file.h"
#include "fw/support/log.h"
#include "fw/support/xdg.h"
#include "fw/window.h"

namespace fw::window_state {
namespace {

constexpr std::string_view TARGET = "fw::window_state";

bool is_true(const Result<bool>& r) {
  return r && *r;
}

}  // namespace

WindowState::WindowState(StateFlags flags, std::string filename)
    : flags_(flags & ~StateFlags::DECORATIONS), filename_(std::move(filename)) {}

Status WindowState::initialize(const AppHandle& app, const Json* settings) {
  (void)settings;
  const std::string& identifier = app.config().identifier;
  if (identifier.empty()) return fw::error("the application has no identifier to name its state directory");
  path_ = xdg::config_home() / identifier / filename_;
  return {};
}

// Read here rather than at initialisation: by now every component, the logging one
// included, is set up, so a warning about the file reaches the log. No window exists yet.
void WindowState::before_run(const AppHandle& app) {
  (void)app;
  std::error_code ec;
  if (path_.empty() || !std::filesystem::exists(path_, ec)) return;
  auto text = read_file(path_);
  if (!text) {
    log::warn(TARGET, "saved window state not read: {}", text.error().message);
    return;
  }
  auto decoded = decode(*text);
  if (!decoded) {
    log::warn(TARGET, "saved window state {} ignored: {}", path_.string(), decoded.error().message);
    return;
  }
  for (const auto& problem : decoded->problems) log::warn(TARGET, "saved window state: {}", problem);
  std::lock_guard lock(mutex_);
  saved_ = std::move(decoded->windows);
}

void WindowState::restore(const Window& window, const SavedWindow& saved) {
  // Geometry first: a window maximised or made full screen keeps it as its normal size.
  if (has(flags_, StateFlags::SIZE) && saved.size) (void)window.set_size(*saved.size);
  if (has(flags_, StateFlags::POSITION) && saved.position) (void)window.set_position(*saved.position);
  if (has(flags_, StateFlags::MAXIMIZED) && saved.maximized) {
    if (*saved.maximized)
      (void)window.maximize();
    else if (is_true(window.is_maximized()))
      (void)window.unmaximize();
  }
  if (has(flags_, StateFlags::FULLSCREEN) && saved.fullscreen) {
    if (*saved.fullscreen || is_true(window.is_fullscreen())) (void)window.set_fullscreen(*saved.fullscreen);
  }
  if (has(flags_, StateFlags::VISIBLE) && saved.visible)
    (void)(*saved.visible ? window.show() : window.hide());
}

void WindowState::window_created(const Window& window) {
  std::optional<SavedWindow> saved;
  {
    std::lock_guard lock(mutex_);
    open_labels_.insert(window.label());
    if (auto it = saved_.find(window.label()); it != saved_.end()) saved = it->second;
  }
  if (saved) restore(window, *saved);
}

void WindowState::capture(const Window& window, bool with_flags) {
  const auto maximized = window.is_maximized();
  const auto fullscreen = window.is_fullscreen();
  const auto minimized = window.is_minimized();
  // Geometry is taken only from a normal window, so that a maximised or minimised window
  // keeps the size and place it returns to. A failed question counts as not normal.
  const bool normal = maximized && !*maximized && fullscreen && !*fullscreen && minimized && !*minimized;
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> position;
  if (normal && has(flags_, StateFlags::SIZE)) {
    if (auto s = window.inner_size(); s && s->width > 0 && s->height > 0) size = *s;
  }
  if (normal && has(flags_, StateFlags::POSITION)) {
    if (auto p = window.outer_position()) position = *p;
  }
  std::optional<bool> visible;
  if (with_flags && has(flags_, StateFlags::VISIBLE)) {
    if (auto v = window.is_visible()) visible = *v;
  }

  std::lock_guard lock(mutex_);
  SavedWindow& entry = saved_[window.label()];
  if (size) entry.size = size;
  if (position) entry.position = position;
  if (!with_flags) return;
  if (has(flags_, StateFlags::MAXIMIZED) && maximized) entry.maximized = *maximized;
  if (has(flags_, StateFlags::FULLSCREEN) && fullscreen) entry.fullscreen = *fullscreen;
  if (visible) entry.visible = visible;
}

void WindowState::window_event(const Window& window, const WindowEvent& event) {
  if (std::holds_alternative<window_event::Resized>(event) ||
      std::holds_alternative<window_event::Moved>(event)) {
    capture(window, false);
  } else if (std::holds_alternative<window_event::CloseRequested>(event)) {
    // Seen before the listeners, who may still keep the window open: saving twice is harmless.
    capture(window, true);
    if (auto written = write_file(); !written)
      log::warn(TARGET, "window state not saved: {}", written.error().message);
  } else if (std::holds_alternative<window_event::Destroyed>(event)) {
    // The window is going away; its answers now would describe a half-destroyed window,
    // so what was captured last is written.
    {
      std::lock_guard lock(mutex_);
      open_labels_.erase(window.label());
    }
    if (auto written = write_file(); !written)
      log::warn(TARGET, "window state not saved: {}", written.error().message);
  }
}

void WindowState::exiting(const AppHandle& app) {
  std::set<std::string, std::less<>> labels;
  {
    std::lock_guard lock(mutex_);
    labels = open_labels_;
  }
  for (const auto& label : labels) {
    if (auto window = app.get_window(label)) capture(*window, true);
  }
  if (auto written = write_file(); !written)
    log::warn(TARGET, "window state not saved: {}", written.error().message);
}

Status WindowState::save(const Window& window) {
  capture(window, true);
  return write_file();
}

Status WindowState::write_file() {
  if (path_.empty()) return fw::error("the component was not initialised");
  std::string text;
  {
    std::lock_guard lock(mutex_);
    text = encode(saved_, flags_);
  }
  if (auto made = create_private_directories(path_.parent_path()); !made) return made;
  return write_file_atomically(path_, text, 0600);
}

SavedWindows WindowState::saved() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

}  // namespace fw::window_state

namespace fw {

std::unique_ptr<Component> make_window_state(window_state::StateFlags flags, std::string filename) {
  return std::make_unique<window_state::WindowState>(flags, std::move(filename));
}

}  // namespace fw
