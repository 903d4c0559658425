// A backend that forwards everything to the real one and writes a time stamp to standard
// error when the title-bar page reports ready and when the start page has loaded, so the
// start-up benchmark can time moments that leave no trace outside the process.
#pragma once

#include <memory>

#include "fw/backend.h"

namespace kestrion::bench {

// Lines: "bench-mark <CLOCK_MONOTONIC seconds> <name>", names "chrome_ready" and
// "start_page_loaded", each at most once.
std::unique_ptr<fw::Backend> marking_backend(std::unique_ptr<fw::Backend> inner);

}  // namespace kestrion::bench
