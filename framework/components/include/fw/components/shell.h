// The shell component: its "open" command (off unless the settings switch it on) and the
// page script that sends new-tab link clicks to it. Running programs from pages is not
// offered at all.
//
// Settings: {"open": false}; missing settings count as false.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fw/component.h"
#include "fw/support/result.h"

namespace fw {

class AppHandle;

namespace shell {

inline constexpr std::string_view OPEN_REFUSAL =
    "shell.open is not allowed from JavaScript by the configuration";

// Reads the `open` switch; an error for settings of another form.
Result<bool> open_enabled(const Json* settings);

// The click listener put into every page (body, bubbling phase, once the document is
// ready): a click on a link with target "_blank" and a http(s), mailto or tel address
// invokes "plugin:shell|open" with {path: href} and is cancelled.
std::string_view page_script();

class Shell final : public Component {
 public:
  std::string_view name() const override { return "shell"; }
  Status initialize(const AppHandle& app, const Json* settings) override;
  std::vector<std::string> page_scripts() const override;
  bool handle_command(std::string_view command, InvokeCall& call) override;

  bool open_allowed() const noexcept { return open_; }

 private:
  bool open_ = false;
};

}  // namespace shell

std::unique_ptr<Component> make_shell();

}  // namespace fw
