// The navigation script put into every top-level document of the content web view.
#pragma once

#include <string>
#include <string_view>

namespace kestrion::navigation {

// The compiled-in script; it still holds the "__KESTRION_PLATFORM__" placeholder.
std::string_view navigation_script() noexcept;

// The script with every "__KESTRION_PLATFORM__" replaced by `platform`.
std::string navigation_script_for(std::string_view platform);

}  // namespace kestrion::navigation
