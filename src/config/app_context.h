// The application context: built once at start-up, on a thread of its own, and handed to
// the framework, which keeps it read-only for the life of the process.
#pragma once

#include <mutex>
#include <optional>

#include "fw/context.h"
#include "fw/support/result.h"

namespace kestrion::config {

// Configuration, component settings, the given asset table, package details, the resolved
// access table and the default window icon. Fails only if a compiled-in pattern or value
// does not parse, which the build already rules out.
fw::Result<fw::AppContext> try_build_app_context(fw::AssetTable assets);

// As above; a failure stops the process with its message on standard error.
fw::AppContext build_app_context(fw::AssetTable assets);

// Where the context-building thread leaves its result for the waiting start-up thread.
class ContextSlot {
 public:
  void put(fw::Result<fw::AppContext> result);
  // The result, once; an error if the thread left nothing.
  fw::Result<fw::AppContext> take();

 private:
  std::mutex mutex_;
  std::optional<fw::Result<fw::AppContext>> result_;
};

// The body of the context-building thread.
void app_context(ContextSlot& slot, fw::AssetTable assets);

}  // namespace kestrion::config
