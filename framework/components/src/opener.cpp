/*
 * Lets pages open web-style URLs with the desktop's default opener, inside a URL scope taken from
 * the application's access table. `initialize` turns the "opener" component scope into `UrlScope`
 * allow and deny glob lists. `handle_command` then takes "open_url" through these checks in order:
 * payload shape, no `with`, scope, optional gate, URL text, and finally a detached launch. The
 * "reveal_item_in_dir" and "open_path" commands are always rejected.
 */
#include "fw/components/opener.h"

#include "detached_launch.h"
#include "fw/app.h"
#include "fw/invoke.h"
#include "fw/support/log.h"

namespace fw::opener {
namespace {

constexpr std::string_view TARGET = "fw::opener";

// Entries that are not objects, or have no string "url", are skipped without complaint. One glob
// that fails to parse fails the whole list.
Result<std::vector<GlobPattern>> url_globs(const std::vector<Json>& entries) {
  std::vector<GlobPattern> globs;
  for (const auto& entry : entries) {
    if (!entry.is_object()) continue;
    auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) continue;
    auto glob = GlobPattern::parse(url->get_ref<const std::string&>());
    if (!glob) return fw::error("opener scope: {}", glob.error().message);
    globs.push_back(std::move(*glob));
  }
  return globs;
}

}  // namespace

// Works on raw bytes. A URL with a leading '-' would reach the launched program looking like an
// option, so it is refused.
Status check_url_text(std::string_view url) {
  if (url.empty()) return fw::error("refusing to open an empty URL");
  if (url.front() == '-') return fw::error("refusing to open a URL that begins with '-'");
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    // Past the end, the following bytes read as 0, so a multi-byte prefix cut off at the end never
    // matches. For example, a URL ending in the single byte 0xC2 passes.
    const auto next = i + 1 < url.size() ? static_cast<unsigned char>(url[i + 1]) : 0;
    const auto third = i + 2 < url.size() ? static_cast<unsigned char>(url[i + 2]) : 0;
    const bool c0 = c < 0x20 || c == 0x7f;
    // For example, the bytes C2 85 (U+0085) are refused, while C2 A0 (no-break space) passes.
    const bool c1 = c == 0xC2 && next >= 0x80 && next <= 0x9F;  // U+0080..U+009F in UTF-8
    // U+2028 and U+2029 end a line for some programs that a URL is handed to.
    const bool line_separator = c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9);
    if (c0 || c1 || line_separator) return fw::error("refusing to open a URL with control characters");
  }
  return {};
}

// If either list fails, the whole scope fails and no partial scope is built.
Result<UrlScope> UrlScope::from(const ComponentScope& scope) {
  UrlScope out;
  auto allow = url_globs(scope.allow);
  if (!allow) return std::unexpected(allow.error());
  auto deny = url_globs(scope.deny);
  if (!deny) return std::unexpected(deny.error());
  out.allow_ = std::move(*allow);
  out.deny_ = std::move(*deny);
  return out;
}

// Deny is checked first, so a URL that matches both lists is refused. An empty allow list allows
// nothing.
bool UrlScope::allows(std::string_view url) const noexcept {
  for (const auto& glob : deny_)
    if (glob.matches(url)) return false;
  for (const auto& glob : allow_)
    if (glob.matches(url)) return true;
  return false;
}

Status Opener::initialize(const AppHandle& app, const Json* settings) {
  (void)settings;
  const auto& scopes = app.context().access.table.component_scopes;
  auto it = scopes.find("opener");
  if (it == scopes.end()) return {};  // no scope: pages may open nothing
  auto scope = UrlScope::from(it->second);
  if (!scope) return std::unexpected(scope.error());
  scope_ = std::move(*scope);
  return {};
}

std::vector<std::string> Opener::page_scripts() const {
  return {std::string(page_script())};
}

Status Opener::open_url(std::string_view url, std::optional<std::string> with) {
  if (auto checked = check_url_text(url); !checked) return checked;
  // An explicit `with` replaces OPEN_COMMAND. In both cases the URL is the only argument, passed
  // unchanged.
  const std::string_view program = with ? std::string_view(*with) : OPEN_COMMAND;
  if (program.empty()) return fw::error("no program named to open the URL");
  return component_support::launch_detached(program, {std::string(url)});
}

bool Opener::handle_command(std::string_view command, InvokeCall& call) {
  if (command == "open_url") {
    const Json& args = call.payload;
    // `find` is called only on an object; any other payload is given the `end()` sentinel and
    // rejected below.
    auto url = args.is_object() ? args.find("url") : args.end();
    if (!args.is_object() || url == args.end() || !url->is_string()) {
      call.responder.reject("invalid args `url` for command `open_url`: a string is required");
      return true;
    }
    // A page must not choose the program that gets started.
    if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
      call.responder.reject("`with` is not allowed for open_url from pages");
      return true;
    }
    const auto& text = url->get_ref<const std::string&>();
    if (!scope_.allows(text)) {
      call.responder.reject(std::string(SCOPE_REFUSAL));
      return true;
    }
    // `gate_` is an optional extra check run after the scope. An empty gate allows everything the
    // scope allowed.
    if (gate_ && !gate_(call, text)) {
      call.responder.reject(std::string(GATE_REFUSAL));
      return true;
    }
    // Called without `with`, so the default opener is always the one started.
    if (auto opened = open_url(text); !opened) {
      // The detail (the launcher's path, what the system said) is for the log only.
      log::warn(TARGET, "open_url failed: {}", opened.error().message);
      call.responder.reject(std::string(OPEN_FAILURE));
      return true;
    }
    call.responder.resolve(nullptr);
    return true;
  }
  // These two commands are answered with a rejection instead of being left to other handlers.
  if (command == "reveal_item_in_dir") {
    call.responder.reject("reveal_item_in_dir is not supported on this platform");
    return true;
  }
  if (command == "open_path") {
    call.responder.reject("open_path is not allowed");
    return true;
  }
  return false;
}

}  // namespace fw::opener

namespace fw {

std::unique_ptr<Component> make_opener() {
  return std::make_unique<opener::Opener>();
}

}  // namespace fw
