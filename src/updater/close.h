// Every close request of the main window passes here before the window closes.
#pragma once

#include "fw/app.h"
#include "fw/events.h"

namespace kestrion::updater {

// Lets the close through unless an approved update is staged and no installation has
// started yet.
void intercept_close(const fw::AppHandle& app, fw::CloseRequest& request);

}  // namespace kestrion::updater
