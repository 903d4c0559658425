// Helpers of the update tests: environment variables for the life of a test, a loopback
// port that nothing listens on, and an application with the updater component configured.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_context.h"
#include "fw/app.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/base64.h"
#include "fw/updater/component.h"
#include "lib_fixture_test.h"
#include "test_support/loopback.h"
#include "test_support/memory_app.h"
#include "test_support/temp_dir.h"
#include "updater/state.h"

namespace kestrion::testing {

using kestrion::test_support::closed_loopback_port;
using kestrion::test_support::ScopedEnv;

// The Base64 of a minisign public-key file with a fixed key.
inline std::string test_pubkey_setting() {
  std::vector<std::uint8_t> raw = {'E', 'd'};
  for (std::uint8_t i = 0; i < 40; ++i) raw.push_back(static_cast<std::uint8_t>(i + 1));
  const std::string file = "untrusted comment: test key\n" + fw::base64_encode(raw) + "\n";
  return fw::base64_encode(std::string_view(file));
}

// An application with the update state and the updater component, whose configured
// endpoint is on loopback.
class UpdaterApp : public test_support::MemoryApp {
 public:
  explicit UpdaterApp(std::string endpoint, bool with_update_state = true,
                      const std::string& pubkey_setting = test_pubkey_setting())
      : MemoryApp(updater_context(endpoint, pubkey_setting), [&](fw::Builder& builder) {
          builder.plugin(std::make_unique<fw::updater::UpdaterComponent>());
          if (with_update_state) builder.manage(std::make_shared<updater::UpdateState>());
        }) {}

  std::shared_ptr<updater::UpdateState> updates() const { return handle().state<updater::UpdateState>(); }

 private:
  static fw::AppContext updater_context(const std::string& endpoint, const std::string& pubkey_setting) {
    auto context = context_with({});
    context.trusted_certificate = config::trusted_test_certificate();
    context.config.plugins["updater"] =
        fw::Json{{"endpoints", fw::Json::array({endpoint})}, {"pubkey", pubkey_setting}};
    return context;
  }
};

}  // namespace kestrion::testing
