/*
 * Builds the application context from the compiled-in configuration, package details, access data,
 * default window icon and, in demo builds, a test certificate. try_build_app_context stops at the
 * first part that fails. build_app_context turns that failure into a process stop, while
 * app_context leaves the result in a ContextSlot for another thread to take.
 */
#include "config/app_context.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "build_settings.h"
#include "config/access.h"
#include "config/desktop_config.h"
#include "config/package.h"
#include "config/window_icon.h"
#include "fw/support/stop_process.h"

namespace kestrion::config {

std::optional<fw::TrustedCertificate> trusted_test_certificate() {
  // A non-demo build returns nothing, whatever the certificate setting holds.
  if constexpr (!settings::DEMO) {
    return std::nullopt;
  } else {
    if (settings::TEST_CERT.empty()) return std::nullopt;
    // The stand-in answers on every loopback name the demo configuration uses.
    return fw::TrustedCertificate{std::filesystem::path(std::string(settings::TEST_CERT)),
                                  {"localhost", "127.0.0.1", "127.0.0.2", "[::1]"}};
  }
}

fw::Result<fw::AppContext> try_build_app_context(fw::AssetTable assets) {
  // The parts are built in this order, and the first error is returned unchanged, so no later part
  // is built.
  auto config = desktop_config();
  if (!config) return std::unexpected(std::move(config.error()));
  auto package = package_details();
  if (!package) return std::unexpected(std::move(package.error()));
  auto access = access_data();
  if (!access) return std::unexpected(std::move(access.error()));
  return fw::AppContext{std::move(*config),  std::move(assets),  default_window_icon(),
                        std::move(*package), std::move(*access), trusted_test_certificate()};
}

fw::AppContext build_app_context(fw::AssetTable assets) {
  auto context = try_build_app_context(std::move(assets));
  if (!context) fw::stop_process("the application context could not be built: " + context.error().message);
  return std::move(*context);
}

void ContextSlot::put(fw::Result<fw::AppContext> result) {
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
}

fw::Result<fw::AppContext> ContextSlot::take() {
  std::lock_guard lock(mutex_);
  // A second take after a successful one also lands here, since the slot is emptied when taken.
  if (!result_) return fw::error("the context thread left no application context");
  auto result = std::move(*result_);
  result_.reset();
  return result;
}

void app_context(ContextSlot& slot, fw::AssetTable assets) {
  slot.put(try_build_app_context(std::move(assets)));
}

}  // namespace kestrion::config
