// The title bar's window buttons, acting on the window "main". Without that window they
// do nothing; errors of the requests are dropped.
#pragma once

#include "fw/app.h"

namespace kestrion::lib {

// A close request: the window-event handler sees it first and may keep the window open.
void chrome_close(const fw::AppHandle& app);
void chrome_minimize(const fw::AppHandle& app);
// Restores a maximised window; maximises one that is not, or that cannot say.
void chrome_toggle_maximize(const fw::AppHandle& app);
// The system moves the window with the pointer until the button is released.
void chrome_start_drag(const fw::AppHandle& app);

}  // namespace kestrion::lib
