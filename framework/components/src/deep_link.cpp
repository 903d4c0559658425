/*
 * Finds the command-line arguments that are URLs of the configured schemes and makes them known to
 * pages. initialize fills the scheme list from the settings, and a settings error fails
 * initialization. before_run filters the arguments with that list, keeps the links under a mutex
 * for get_current, and emits them once as an event after the event loop is ready. The register
 * commands are refused because the schemes come from the desktop entry.
 */
#include "fw/components/deep_link.h"

#include <algorithm>

#include "fw/app.h"
#include "fw/invoke.h"
#include "fw/support/json.h"
#include "fw/support/log.h"
#include "process_args.h"
#include "weburl/url.h"

namespace fw::deep_link {
namespace {

constexpr std::string_view TARGET = "fw::deep_link";

// Only A to Z are changed, so non-ASCII bytes of a scheme stay as they are.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Result<std::vector<std::string>> schemes_from_settings(const Json* settings) {
  std::vector<std::string> schemes;
  // Missing or null settings at any level give an empty list, and then no argument can match.
  if (settings == nullptr || settings->is_null()) return schemes;
  if (!settings->is_object()) return fw::error("deep-link settings must be an object");
  auto desktop = settings->find("desktop");
  if (desktop == settings->end() || desktop->is_null()) return schemes;
  if (!desktop->is_object()) return fw::error("deep-link settings: `desktop` must be an object");
  auto list = desktop->find("schemes");
  if (list == desktop->end() || list->is_null()) return schemes;
  if (!list->is_array()) return fw::error("deep-link settings: `desktop.schemes` must be an array");
  for (const auto& scheme : *list) {
    // One bad entry fails the whole list rather than being skipped.
    if (!scheme.is_string() || scheme.get_ref<const std::string&>().empty())
      return fw::error("deep-link settings: every scheme must be a non-empty string");
    schemes.push_back(ascii_lower(scheme.get_ref<const std::string&>()));
  }
  return schemes;
}

std::vector<std::string> links_among(const std::vector<std::string>& args,
                                     const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (const auto& arg : args) {
    auto url = weburl::Url::parse(arg);
    if (!url) continue;
    // The parsed scheme is compared exactly with the lowered names. An argument that does not
    // parse, such as a plain file path, was already skipped above.
    if (std::ranges::find(schemes, url->scheme()) == schemes.end()) continue;
    // The serialised form of the URL is kept, not the raw argument text.
    links.push_back(url->href());
  }
  return links;
}

DeepLink::DeepLink(std::function<std::vector<std::string>()> arguments) : arguments_(std::move(arguments)) {}

Status DeepLink::initialize(const AppHandle& app, const Json* settings) {
  (void)app;
  auto schemes = schemes_from_settings(settings);
  if (!schemes) return std::unexpected(schemes.error());
  schemes_ = std::move(*schemes);
  return {};
}

void DeepLink::before_run(const AppHandle& app) {
  std::vector<std::string> args;
  // An injected argument source takes precedence. An unreadable command line is only logged and
  // gives no links, so start-up goes on.
  if (arguments_) {
    args = arguments_();
  } else if (auto read = component_support::process_arguments()) {
    args = std::move(*read);
  } else {
    log::warn(TARGET, "command line unreadable: {}", read.error().message);
  }
  std::vector<std::string> links = links_among(args, schemes_);
  {
    std::lock_guard lock(mutex_);
    // current_ is assigned even when the list is empty, so get_current answers null on a launch
    // without links.
    current_ = links;
  }
  // No event is sent when there are no links.
  if (links.empty()) return;
  Json payload = Json::array();
  for (const auto& link : links) payload.push_back(link);
  // The listeners are registered by the setup step, which runs when the loop is ready. Two
  // hops through the loop's queue put the event behind it, whether the backend runs the
  // ready step at once or queues it like any other task.
  auto emit = [app, payload = std::move(payload)] {
    // Failures here and in the two posts are only logged; the links stay available through
    // get_current.
    if (auto emitted = app.emit(std::string(NEW_URL_EVENT), payload); !emitted)
      log::warn(TARGET, "deep link not delivered: {}", emitted.error().message);
  };
  auto posted = app.post([app, emit = std::move(emit)]() mutable {
    if (auto again = app.post(std::move(emit)); !again)
      log::warn(TARGET, "deep link not delivered: {}", again.error().message);
  });
  if (!posted) log::warn(TARGET, "deep link not delivered: {}", posted.error().message);
}

std::vector<std::string> DeepLink::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

bool DeepLink::handle_command(std::string_view command, InvokeCall& call) {
  if (command == "get_current") {
    const auto links = current();
    if (links.empty()) {
      // An empty list resolves to null, not to an empty array.
      call.responder.resolve(nullptr);
    } else {
      call.responder.resolve(Json(links));
    }
    return true;
  }
  // These commands are answered with a rejection that gives the reason, rather than returning
  // false.
  if (command == "is_registered" || command == "register" || command == "unregister") {
    call.responder.reject(
        fmt::format("deep-link {} is not available: the desktop entry declares the schemes", command));
    return true;
  }
  return false;
}

}  // namespace fw::deep_link

namespace fw {

std::unique_ptr<Component> make_deep_link() {
  return std::make_unique<deep_link::DeepLink>();
}

}  // namespace fw
