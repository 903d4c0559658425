/*
 * Builds the application menu and answers the shell's own items. build_menu assembles five
 * submenus from the menu layer's predefined items plus six custom items whose ids are the NAV_ and
 * ZOOM_ constants. handle_menu_event matches a chosen id against the same constants and either
 * drives the content web view's history natively or steps the zoom level. That level lives in a
 * guarded double owned by the caller, so every zoom change reads and writes it under its lock.
 */
#include "menu/app_menu.h"

#include <utility>
#include <vector>

#include "base/labels.h"
#include "fw/support/log.h"
#include "fw/zoom_steps.h"
#include "platform/native_ops.h"

namespace kestrion::menu {

namespace {

constexpr std::string_view TARGET = "kestrion_desktop_lib::menu";

// Custom items are always created enabled; accelerators are the menu layer's strings, such as
// "CmdOrCtrl+R".
fw::MenuItem item(std::string_view id, std::string_view label, std::string_view accelerator) {
  return fw::MenuItem{.id = std::string(id),
                      .label = std::string(label),
                      .accelerator = std::string(accelerator),
                      .enabled = true};
}

fw::Submenu submenu(std::string_view title, std::vector<fw::MenuEntry> entries) {
  return fw::Submenu{.title = std::string(title), .entries = std::move(entries)};
}

// `next` maps the current level to the new one. The lock is held across the web view call, so two
// zoom events cannot interleave their read, write and apply.
void set_zoom(ZoomLevel& zoom_level, const fw::WebView& content, double (*next)(double)) {
  auto level = zoom_level.lock();
  *level = next(*level);
  // Asked also when the level did not move; a failure keeps the new level.
  if (auto status = content.set_zoom(*level); !status) {
    fw::log::warn(TARGET, "zoom non appliqué: {}", status.error().message);
  }
}

}  // namespace

fw::Result<fw::Menu> build_menu(const fw::AppHandle& app) {
  (void)app;  // the standard items take the running application's name themselves
  using P = fw::PredefinedItem;
  auto back = item(NAV_BACK, "Précédent", "CmdOrCtrl+[");
  auto forward = item(NAV_FORWARD, "Suivant", "CmdOrCtrl+]");
  auto reload = item(NAV_RELOAD, "Recharger", "CmdOrCtrl+R");
  auto zoom_in = item(ZOOM_IN, "Agrandir", "CmdOrCtrl+Plus");
  auto zoom_out = item(ZOOM_OUT, "Réduire", "CmdOrCtrl+-");
  auto zoom_reset = item(ZOOM_RESET, "Taille réelle", "CmdOrCtrl+0");

  fw::Menu menu;
  menu.submenus.push_back(submenu("Kestrion", {P::About, P::Separator, P::Services, P::Separator, P::Hide,
                                               P::HideOthers, P::ShowAll, P::Separator, P::Quit}));
  menu.submenus.push_back(
      submenu("Édition", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::SelectAll}));
  menu.submenus.push_back(
      submenu("Affichage", {std::move(reload), P::Separator, std::move(zoom_in), std::move(zoom_out),
                            std::move(zoom_reset), P::Separator, P::Fullscreen}));
  menu.submenus.push_back(submenu("Naviguer", {std::move(back), std::move(forward)}));
  menu.submenus.push_back(submenu("Fenêtre", {P::Minimize, P::Maximize, P::Separator, P::CloseWindow}));
  return menu;
}

void handle_menu_event(ZoomLevel& zoom_level, const fw::AppHandle& app, const std::string& id) {
  // Without the main web view no item does anything, zoom included, and the stored level stays
  // unchanged; an unknown id also falls through every branch.
  auto content = app.get_webview(base::MAIN_LABEL);
  if (!content) return;
  if (id == NAV_BACK) {
    platform::navigate_native(*content, platform::NavAction::Back);
  } else if (id == NAV_FORWARD) {
    platform::navigate_native(*content, platform::NavAction::Forward);
  } else if (id == NAV_RELOAD) {
    platform::navigate_native(*content, platform::NavAction::Reload);
  } else if (id == ZOOM_IN) {
    // The lambdas capture nothing, so they convert to the plain function pointer that set_zoom
    // takes.
    set_zoom(zoom_level, *content, [](double c) { return fw::zoom_step_up(c); });
  } else if (id == ZOOM_OUT) {
    set_zoom(zoom_level, *content, [](double c) { return fw::zoom_step_down(c); });
  } else if (id == ZOOM_RESET) {
    // Reset ignores the current level and stores 1.0.
    set_zoom(zoom_level, *content, [](double) { return 1.0; });
  }
}

}  // namespace kestrion::menu
