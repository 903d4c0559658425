// Opening a URL in the system browser through the opener component.
#pragma once

#include <memory>
#include <string_view>

#include "fw/app.h"
#include "fw/components/opener.h"
#include "fw/support/result.h"
#include "navigation/launch_gate.h"

namespace kestrion::navigation {

// The URL's full text, no application named. Fails when the opener component is missing
// or the system's opener command could not be started.
fw::Status open_in_browser(const fw::AppHandle& app, std::string_view url);

// The opener command's gate for pages: the same launch rules as the view's navigations,
// judged by the calling view's committed document. A page's call carries no gesture fact
// the shell can trust, so it always counts as one without a click.
fw::opener::LaunchGate page_launch_gate(std::shared_ptr<LaunchGate> launches);

}  // namespace kestrion::navigation
