// Opening a URL in the system browser through the opener component.
#pragma once

#include <string_view>

#include "fw/app.h"
#include "fw/support/result.h"

namespace kestrion::navigation {

// The URL's full text, no application named. Fails when the opener component is missing
// or the system's opener command could not be started.
fw::Status open_in_browser(const fw::AppHandle& app, std::string_view url);

}  // namespace kestrion::navigation
