// The sign-in return link kestrion://auth?code=..&state=.., read as the shell reads it: the
// event "deep-link://new-url" with a JSON array of URLs as payload, on an application on the
// in-memory backend with one sign-in pending. The first byte picks the source of the payload
// (even: the bytes are the payload; odd: the bytes are command-line arguments split at NUL,
// kept as the deep-link component keeps them). Beyond not crashing:
//  - at most one code exchange starts, and only with the pending sign-in's verifier;
//  - it starts only for a payload that is a strict JSON array of URLs, one of which is
//    kestrion://auth with the pending state and that code, of 1 to 512 bytes;
//  - once an exchange has started, no sign-in is pending any more.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/deep_link.h"
#include "auth/sign_in.h"
#include "check.h"
#include "fw/app.h"
#include "fw/components/deep_link.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/json.h"
#include "fw/support/log.h"

namespace {

constexpr std::string_view STATE = "st8-fz";
constexpr std::string_view VERIFIER = "fuzz-verifier";

struct Harness {
  fw::memory::MemoryBackend* backend = nullptr;
  std::unique_ptr<fw::App> app;
  std::shared_ptr<kestrion::auth::SignInState> sign_in = std::make_shared<kestrion::auth::SignInState>();
};

Harness& harness() {
  static Harness h = [] {
    fw::log::set_level(fw::log::Level::Error);
    Harness made;
    auto backend = std::make_unique<fw::memory::MemoryBackend>();
    made.backend = backend.get();
    fw::Builder builder(std::move(backend));
    builder.manage(made.sign_in);
    fw::AppContext context;
    context.config.product_name = "Fuzz";
    context.config.identifier = "example.fuzz";
    made.app = std::make_unique<fw::App>(builder.build(std::move(context)).value());
    made.app->run();
    fw::WindowEntry entry;
    entry.label = "main";
    entry.create = false;
    auto window = made.app->handle().create_window(entry).value();
    (void)window
        .add_child(fw::WebViewBuilder("main",
                                      fw::WebViewUrl{fw::WebViewUrl::Kind::External, "https://app.example/"}),
                   fw::LogicalPosition{0, 0}, fw::LogicalSize{800, 600})
        .value();
    made.backend->run_until_idle();
    return made;
  }();
  return h;
}

// Whether the payload names kestrion://auth with the pending state and this code.
bool names_return_link(std::string_view payload, const std::string& code) {
  const auto json = fw::parse_json_strict(payload);
  if (!json || !json->is_array()) return false;
  bool found = false;
  for (const auto& element : *json) {
    if (!element.is_string()) return false;
    const auto url = weburl::Url::parse(element.get<std::string>());
    if (!url) return false;
    if (url->scheme() != "kestrion" || url->host() != std::optional<std::string_view>("auth")) continue;
    bool has_code = false;
    bool has_state = false;
    for (const auto& [name, value] : weburl::form_urlencoded_parse(url->query().value_or(""))) {
      has_code = has_code || (name == "code" && value == code);
      has_state = has_state || (name == "state" && value == STATE);
    }
    found = found || (has_code && has_state);
  }
  return found;
}

std::string payload_from_arguments(std::string_view bytes) {
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string_view::npos; start = end + 1) {
    args.emplace_back(bytes.substr(start, end - start));
  }
  args.emplace_back(bytes.substr(start));
  fw::Json payload = fw::Json::array();
  for (const auto& link : fw::deep_link::links_among(args, {"kestrion"})) payload.push_back(link);
  return fw::to_compact_json(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size == 0) return 0;
  Harness& h = harness();
  const std::string payload =
      data[0] % 2 == 0 ? std::string(input.substr(1)) : payload_from_arguments(input.substr(1));
  {
    std::lock_guard lock(h.sign_in->mutex);
    h.sign_in->pending =
        kestrion::auth::PendingSignIn{std::string(VERIFIER), "challenge", std::string(STATE)};
  }

  std::vector<std::pair<std::string, std::string>> started;
  kestrion::auth::deep_link_listener(h.app->handle(),
                                     fw::Event{std::string(fw::deep_link::NEW_URL_EVENT), payload},
                                     [&](const fw::AppHandle&, std::string code, std::string verifier) {
                                       started.emplace_back(std::move(code), std::move(verifier));
                                     });
  h.backend->run_until_idle();

  fuzz::check(started.size() <= 1, "one pending sign-in started more than one exchange", input);
  if (started.empty()) return 0;
  const auto& [code, verifier] = started.front();
  fuzz::check(verifier == VERIFIER, "an exchange started with another verifier", input);
  fuzz::check(!code.empty() && code.size() <= kestrion::auth::MAX_PARAM_LEN,
              "an exchange started with a bad code", input);
  fuzz::check(names_return_link(payload, code),
              "an exchange started without a return link carrying the state", input);
  std::lock_guard lock(h.sign_in->mutex);
  fuzz::check(!h.sign_in->pending.has_value(), "a sign-in is still pending after its exchange started",
              input);
  return 0;
}
