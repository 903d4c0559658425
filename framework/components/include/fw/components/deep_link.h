// Links of the application's own URL schemes given to this process on its command line
// (the desktop entry's "%u"), delivered once the event loop runs as the event
// "deep-link://new-url" whose payload is a JSON array of URL strings.
//
// Settings: {"desktop":{"schemes":["kestrion"]}}; no settings, no schemes. Links of a later
// launch reach the running instance through the single-instance component's callback only,
// so each link is handled once.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fw/component.h"
#include "fw/support/result.h"

namespace fw {

class AppHandle;

namespace deep_link {

inline constexpr std::string_view NEW_URL_EVENT = "deep-link://new-url";

// The scheme list of the settings, in lower case; nothing for no settings.
Result<std::vector<std::string>> schemes_from_settings(const Json* settings);

// The arguments that parse as absolute URLs of one of `schemes`, serialised, in order.
std::vector<std::string> links_among(const std::vector<std::string>& args,
                                     const std::vector<std::string>& schemes);

class DeepLink final : public Component {
 public:
  // `arguments` replaces /proc/self/cmdline (tests).
  explicit DeepLink(std::function<std::vector<std::string>()> arguments = {});

  std::string_view name() const override { return "deep-link"; }
  Status initialize(const AppHandle& app, const Json* settings) override;
  void before_run(const AppHandle& app) override;
  bool handle_command(std::string_view command, InvokeCall& call) override;

  // The links this process was started with.
  std::vector<std::string> current() const;
  const std::vector<std::string>& schemes() const noexcept { return schemes_; }

 private:
  std::function<std::vector<std::string>()> arguments_;
  std::vector<std::string> schemes_;
  mutable std::mutex mutex_;
  std::vector<std::string> current_;
};

}  // namespace deep_link

std::unique_ptr<Component> make_deep_link();

}  // namespace fw
