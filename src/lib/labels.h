// Labels of the shell's windows and web views; other modules find them by these.
#pragma once

#include <string_view>

namespace kestrion::lib {

// The main window and its content web view share this label.
inline constexpr std::string_view MAIN_LABEL = "main";
// The title-bar web view across the top of the main window.
inline constexpr std::string_view CHROME_LABEL = "chrome";
// The update details window.
inline constexpr std::string_view DETAILS_LABEL = "mise-a-jour";

}  // namespace kestrion::lib
