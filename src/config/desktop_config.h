// The configuration record: product name, identifier, the window entry `main`, the security
// settings, the component settings and the packaging icons.
#pragma once

#include "fw/context.h"
#include "fw/support/result.h"

namespace kestrion::config {

inline constexpr std::string_view MAIN_WINDOW = "main";

fw::Result<fw::DesktopConfig> desktop_config();

}  // namespace kestrion::config
