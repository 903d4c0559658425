// The application context: built once at start-up, on a thread of its own, and handed to
// the framework, which keeps it read-only for the life of the process.
#pragma once

#include <mutex>
#include <optional>

#include "fw/context.h"
#include "fw/support/result.h"

namespace kestrion::config {

// The stand-in's certificate of the demo/test configuration, for every loopback name that
// configuration uses; nothing in any other build.
std::optional<fw::TrustedCertificate> trusted_test_certificate();

// Configuration, component settings, the given asset table, package details, the resolved
// access table, the default window icon and the trusted test certificate. Fails only if a compiled-in pattern
// or value does not parse, which the build already rules out.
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
