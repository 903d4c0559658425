/*
 * Opens the update details window. post_open_window carries a request to the main thread through
 * AppHandle::post, and there open_or_focus_window focuses the window of that label or builds a
 * centred, always-on-top, fixed-size window holding one web view on the shell's custom-protocol
 * page. Each failure logs a warning and leaves no window behind.
 */
#include "updater/details_window.h"

#include <utility>

#include "base/labels.h"
#include "chrome_scheme/scheme.h"
#include "fw/support/log.h"
#include "weburl/url.h"

namespace kestrion::updater {

namespace {
constexpr std::string_view TARGET = "kestrion_desktop_lib::updater";

// The window cannot be resized, minimised or maximised; only closable comes from the request.
fw::WindowEntry window_entry_for(const OpenWindowRequest& request) {
  fw::WindowEntry entry;
  entry.label = request.label;
  entry.title = request.title;
  entry.width = request.width;
  entry.height = request.height;
  entry.resizable = false;
  entry.minimizable = false;
  entry.maximizable = false;
  entry.closable = request.closable;
  entry.decorations = true;
  entry.always_on_top = true;
  entry.center = true;
  return entry;
}
}  // namespace

OpenWindowRequest details_window_request() {
  return OpenWindowRequest{.label = std::string(base::DETAILS_LABEL),
                           .page_path = "/mise-a-jour",
                           .title = "Mise à jour",
                           .width = 470.0,
                           .height = 280.0,
                           .closable = true};
}

void post_open_window(fw::AppHandle app, OpenWindowRequest request) {
  // A copy does the posting, because app itself is moved into the task in the same expression.
  const fw::AppHandle poster = app;
  (void)poster.post(
      [app = std::move(app), request = std::move(request)] { open_or_focus_window(app, request); });
}

void open_or_focus_window(const fw::AppHandle& app, const OpenWindowRequest& request) {
  // An open window of that label is only focused, and the request's sizes are ignored.
  if (auto existing = app.get_window(request.label)) {
    (void)existing->set_focus();
    return;
  }
  // The page path goes through chrome_url, and the result must parse before any window is made.
  const std::string address = chrome_scheme::chrome_url(request.page_path);
  auto url = weburl::Url::parse(address);
  if (!url) {
    fw::log::warn(TARGET, "URL de fenêtre invalide: {}", address);
    return;
  }
  auto window = app.create_window(window_entry_for(request));
  if (!window) {
    fw::log::warn(TARGET, "fenêtre « {} » non ouverte: {}", request.label, window.error().message);
    return;
  }
  // The web view takes the window's label and is placed at the origin with the request's size, so
  // it fills the window.
  auto view = window->add_child(
      fw::WebViewBuilder(request.label, fw::WebViewUrl{fw::WebViewUrl::Kind::CustomProtocol, url->href()}),
      fw::LogicalPosition{0.0, 0.0}, fw::LogicalSize{request.width, request.height});
  if (!view) {
    // A window without its page is of no use to anyone.
    (void)window->destroy();
    fw::log::warn(TARGET, "fenêtre « {} » non ouverte: {}", request.label, view.error().message);
    return;
  }
  fw::log::info(TARGET, "fenêtre « {} » ouverte sur {}", request.label, address);
}

}  // namespace kestrion::updater
