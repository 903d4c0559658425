// The application menu: French submenus, the shell's own history and zoom items, and the
// menu layer's standard items.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "fw/app.h"
#include "fw/menu.h"
#include "fw/support/result.h"

namespace kestrion::menu {

inline constexpr std::string_view NAV_BACK = "nav.back";
inline constexpr std::string_view NAV_FORWARD = "nav.forward";
inline constexpr std::string_view NAV_RELOAD = "nav.reload";
inline constexpr std::string_view ZOOM_IN = "view.zoom_in";
inline constexpr std::string_view ZOOM_OUT = "view.zoom_out";
inline constexpr std::string_view ZOOM_RESET = "view.zoom_reset";

// The zoom the shell last asked the content web view for; owned by the menu handler.
using ZoomLevel = base::Guarded<double>;

fw::Result<fw::Menu> build_menu(const fw::AppHandle& app);

// One chosen item of the shell's own; standard items never reach it.
void handle_menu_event(ZoomLevel& zoom_level, const fw::AppHandle& app, const std::string& id);

}  // namespace kestrion::menu
