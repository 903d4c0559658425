#include "updater/close.h"

#include "updater/state.h"

namespace kestrion::updater {

void intercept_close(const fw::AppHandle& app, fw::CloseRequest& request) {
  auto state = app.state<UpdateState>();
  if (!state) return;
  if (state->install_started.load()) return;
  {
    auto pending = state->pending.lock();
    if (!pending->has_value() || !(*pending)->approved) return;
  }
  // TODO: take the approved update out and hand it to the installer and its watchdog,
  // preventing this close. Without an installer the close goes through and the staged
  // update is lost with the process, as an unapproved one is.
  (void)request;
}

}  // namespace kestrion::updater
