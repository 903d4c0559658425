// A backend that forwards everything to the real one and writes time stamps to standard
// error at the moments of start-up that leave no trace outside the process, so the start-up
// benchmark can time them and say where the shell's own time goes.
#pragma once

#include <memory>

#include "fw/backend.h"

namespace kestrion::bench {

// Lines: "bench-mark <CLOCK_MONOTONIC seconds> <name>", each name at most once.
void mark(const char* name);

// Names, in the order start-up reaches them: "schemes_registered" (the components' early
// hand-over check has run), "components_initializing", "loop_running", "window_created",
// "chrome_view_added", "content_view_added", "menu_set", "chrome_page_requested",
// "chrome_page_answered", "chrome_committed", "chrome_ready", "chrome_first_state",
// "content_committed", "content_first_eval", "start_page_loaded", plus the ones the
// program's entry writes itself.
std::unique_ptr<fw::Backend> marking_backend(std::unique_ptr<fw::Backend> inner);

}  // namespace kestrion::bench
