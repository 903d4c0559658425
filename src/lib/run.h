// Start-up: the framework's components in their order, the shell's state, scheme,
// commands and setup step, the application context, and the event loop.
#pragma once

#include <memory>

#include "fw/app.h"
#include "fw/backend.h"
#include "lib/setup.h"

namespace kestrion::lib {

// Where the window-state component keeps the windows' geometry.
inline constexpr std::string_view WINDOW_STATE_FILE = ".window-state.json";

// Registers the framework's components, in order, with the shell's settings.
void register_components(fw::Builder& builder);

// Chrome, the kestrion-chrome scheme, the command dispatcher and the setup step.
void register_shell(fw::Builder& builder, SetupOptions options = default_setup_options());

// A builder with everything registered, in start-up order.
fw::Builder make_builder(std::unique_ptr<fw::Backend> backend);

// The compiled-in context, built on a thread with an 8 MiB stack. A thread that cannot
// be made, or a context that cannot be built, stops the process.
fw::AppContext build_context();

// Builds and runs the application on `backend` from the calling (main) thread, stops the
// runtime's background work, and answers the event loop's exit code for main to return.
int run_with(std::unique_ptr<fw::Backend> backend);

}  // namespace kestrion::lib
