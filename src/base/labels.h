// Labels of the shell's windows and web views, and the scheme of its own links; other
// modules find them by these.
#pragma once

#include <string_view>

namespace kestrion::base {

// The main window and its content web view share this label.
inline constexpr std::string_view MAIN_LABEL = "main";
// The title-bar web view across the top of the main window.
inline constexpr std::string_view CHROME_LABEL = "chrome";
// The update details window.
inline constexpr std::string_view DETAILS_LABEL = "mise-a-jour";

// The scheme of the links the system hands to the shell (the sign-in return link).
inline constexpr std::string_view APP_SCHEME = "kestrion";

}  // namespace kestrion::base
