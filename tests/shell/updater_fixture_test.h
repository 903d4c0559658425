// Helpers of the update tests: environment variables for the life of a test, a loopback
// port that nothing listens on, and an application with the updater component configured.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "test_support/temp_dir.h"
#include "updater/state.h"

namespace kestrion::testing {

using kestrion::test_support::ScopedEnv;

// A port of 127.0.0.1 that was free a moment ago: a connection to it is refused at once.
inline int closed_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The Base64 of a minisign public-key file with a fixed key.
inline std::string test_pubkey_setting() {
  std::vector<std::uint8_t> raw = {'E', 'd'};
  for (std::uint8_t i = 0; i < 40; ++i) raw.push_back(static_cast<std::uint8_t>(i + 1));
  const std::string file = "untrusted comment: test key\n" + fw::base64_encode(raw) + "\n";
  return fw::base64_encode(std::string_view(file));
}

// An application with the update state and the updater component, whose configured
// endpoint is on loopback.
class UpdaterApp {
 public:
  explicit UpdaterApp(std::string endpoint, bool with_update_state = true,
                      const std::string& pubkey_setting = test_pubkey_setting()) {
    auto backend = std::make_unique<fw::memory::MemoryBackend>();
    backend_ = backend.get();
    fw::Builder builder(std::move(backend));
    builder.plugin(std::make_unique<fw::updater::UpdaterComponent>());
    if (with_update_state) builder.manage(std::make_shared<updater::UpdateState>());
    auto context = context_with({});
    context.trusted_certificate = config::trusted_test_certificate();
    context.config.plugins["updater"] =
        fw::Json{{"endpoints", fw::Json::array({endpoint})}, {"pubkey", pubkey_setting}};
    auto built = builder.build(std::move(context));
    if (!built) {
      ADD_FAILURE() << "build failed: " << built.error().message;
      return;
    }
    app_.emplace(std::move(*built));
    (void)app_->run();
  }
  ~UpdaterApp() {
    if (backend_ != nullptr) backend_->end_loop();
  }
  UpdaterApp(const UpdaterApp&) = delete;
  UpdaterApp& operator=(const UpdaterApp&) = delete;

  fw::AppHandle handle() const { return app_->handle(); }
  fw::memory::MemoryBackend& backend() const { return *backend_; }
  std::shared_ptr<updater::UpdateState> updates() const { return handle().state<updater::UpdateState>(); }

 private:
  fw::memory::MemoryBackend* backend_ = nullptr;
  std::optional<fw::App> app_;
};

}  // namespace kestrion::testing
