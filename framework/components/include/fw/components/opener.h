// Opens URLs in the system browser through xdg-open, for native code and for pages
// ("plugin:opener|open_url"), and sends pages' new-tab link clicks there.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fw/acl.h"
#include "fw/component.h"
#include "fw/invoke.h"
#include "fw/support/result.h"

namespace fw {

class AppHandle;

namespace opener {

inline constexpr std::string_view OPEN_COMMAND = "xdg-open";
inline constexpr std::string_view SCOPE_REFUSAL = "url not allowed by the opener scope";
// What a page hears when the URL could not be opened; the reason goes to the log.
inline constexpr std::string_view OPEN_FAILURE = "the URL could not be opened";
// What a page hears when the application's launch gate refused its call.
inline constexpr std::string_view GATE_REFUSAL = "url not opened: refused by the application";

// The application's own rule for launches that pages ask for (how often, from which
// document): true lets the call go on to the scope check and the opening.
using LaunchGate = std::function<bool(const InvokeCall& call, std::string_view url)>;

// Refuses a URL that is empty, begins with "-" (it would read as an option) or holds a
// NUL or another control character.
Status check_url_text(std::string_view url);

// Allow and deny globs over the whole URL text, from the entries {"url": "<glob>"} of a
// component scope; a deny match wins, and a URL no allow entry matches is refused.
class UrlScope {
 public:
  static Result<UrlScope> from(const ComponentScope& scope);
  bool allows(std::string_view url) const noexcept;

 private:
  std::vector<GlobPattern> allow_;
  std::vector<GlobPattern> deny_;
};

// The click listener put into every page: a new-tab click (target "_blank", or Ctrl or
// Shift held) on a http, https, mailto or tel link goes to open_url.
std::string_view page_script();

class Opener final : public Component {
 public:
  std::string_view name() const override { return "opener"; }
  // Reads the scope `component_scopes["opener"]` of the access table.
  Status initialize(const AppHandle& app, const Json* settings) override;
  std::vector<std::string> page_scripts() const override;
  bool handle_command(std::string_view command, InvokeCall& call) override;

  // Opens `url` with xdg-open, or with the program `with` (looked up on PATH). Succeeds
  // once the program started; does not wait for it. Native callers only: no scope check.
  Status open_url(std::string_view url, std::optional<std::string> with = std::nullopt);
  // Asked before each open_url from a page; set before any page can call (no gate: none).
  void set_launch_gate(LaunchGate gate) { gate_ = std::move(gate); }

 private:
  UrlScope scope_;
  LaunchGate gate_;
};

}  // namespace opener

std::unique_ptr<Component> make_opener();

}  // namespace fw
