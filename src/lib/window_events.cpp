/*
 * Routes the main window's events through one visitor. Size and scale changes re-lay out the web
 * views, close requests go to the updater, and gaining focus may tell the content page the user
 * returned. The shared flag links this to the navigation handlers that set it.
 */
#include "lib/window_events.h"

#include <type_traits>
#include <variant>

#include "base/labels.h"
#include "chrome/layout.h"
#include "updater/close.h"

namespace kestrion::lib {

namespace {

// Several links handed out before the user comes back raise one event.
void announce_return(const WindowEventContext& context) {
  // exchange both reads and clears the flag, so any number of links opened before focus returns
  // raise one event; the flag is cleared even when the content view is gone.
  if (!context.external_open->exchange(false)) return;
  auto content = context.app.get_webview(base::MAIN_LABEL);
  if (!content) return;
  (void)content->eval(std::string(EXTERNAL_RETURNED_SCRIPT));
}

}  // namespace

void handle_window_event(const WindowEventContext& context, const fw::WindowEvent& event) {
  std::visit(
      [&context](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, fw::window_event::Resized> ||
                      std::is_same_v<E, fw::window_event::ScaleFactorChanged>) {
          chrome::layout_webviews(context.window);
        } else if constexpr (std::is_same_v<E, fw::window_event::CloseRequested>) {
          if (e.request != nullptr) updater::intercept_close(context.app, *e.request);
        } else if constexpr (std::is_same_v<E, fw::window_event::Focused>) {
          if (e.focused) announce_return(context);
        }
      },
      event);
}

}  // namespace kestrion::lib
