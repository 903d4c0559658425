// The invoke bridge's message reader and admission, reached as a page reaches them: a
// message posted to a web view of an application on the in-memory backend. The first byte
// picks the sender (even: the local page of window "main", odd: a remote page of window
// "remote" that is not trusted); the rest is the message, with "@KEY@" standing for the
// application's invoke key so that the fuzzer gets past the key check. Beyond not crashing:
//  - every message is answered exactly once;
//  - a handler runs only for a message that is one strict JSON object whose non-empty
//    string "cmd", object "args" and string "key" (the application's) are what the handler
//    sees, from the web view that sent it;
//  - the untrusted page reaches no application command, and no page reaches a component
//    command that the access table does not grant it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "fw/app.h"
#include "fw/memory/memory_backend.h"
#include "fw/support/json.h"
#include "fw/support/log.h"

namespace {

struct Seen {
  std::string command;
  fw::Json payload;
  std::string webview;
};

std::vector<Seen>& seen() {
  static std::vector<Seen> calls;
  return calls;
}

class Probe final : public fw::Component {
 public:
  std::string_view name() const override { return "probe"; }
  bool handle_command(std::string_view command, fw::InvokeCall& call) override {
    seen().push_back({call.command, call.payload, call.webview.label()});
    if (command != "allowed") return false;
    call.responder.resolve(true);
    return true;
  }
};

fw::AclEntry local_main() {
  fw::AclEntry entry;
  entry.context.kind = fw::AccessContext::Kind::Local;
  entry.windows.push_back(fw::GlobPattern::parse("main").value());
  return entry;
}

struct Harness {
  fw::memory::MemoryBackend* backend = nullptr;
  std::unique_ptr<fw::App> app;
  fw::memory::MemoryWebView* local = nullptr;
  fw::memory::MemoryWebView* remote = nullptr;
};

void add_view(Harness& h, const std::string& label, fw::WebViewUrl url) {
  fw::WindowEntry entry;
  entry.label = label;
  entry.create = false;
  auto window = h.app->handle().create_window(entry).value();
  (void)window
      .add_child(fw::WebViewBuilder(label, std::move(url)), fw::LogicalPosition{0, 0},
                 fw::LogicalSize{800, 600})
      .value();
  h.backend->run_until_idle();
}

Harness& harness() {
  static Harness h = [] {
    fw::log::set_level(fw::log::Level::Error);
    Harness made;
    auto backend = std::make_unique<fw::memory::MemoryBackend>();
    made.backend = backend.get();
    fw::Builder builder(std::move(backend));
    builder.plugin(std::make_unique<Probe>());
    builder.trusted_remote(
        [](const weburl::Url& url) { return url.host() == std::optional<std::string_view>("app.example"); });
    builder.invoke_handler([](fw::InvokeCall& call) {
      seen().push_back({call.command, call.payload, call.webview.label()});
      if (call.command != "ping") return false;
      call.responder.resolve("pong");
      return true;
    });
    fw::AppContext context;
    context.config.product_name = "Fuzz";
    context.config.identifier = "example.fuzz";
    context.access.table.granted["plugin:probe|allowed"] = {local_main()};
    made.app = std::make_unique<fw::App>(builder.build(std::move(context)).value());
    made.app->run();
    add_view(made, "main", fw::WebViewUrl{fw::WebViewUrl::Kind::App, "index.html"});
    add_view(made, "remote", fw::WebViewUrl{fw::WebViewUrl::Kind::External, "https://evil.example/"});
    made.local = made.backend->webview("main");
    made.remote = made.backend->webview("remote");
    return made;
  }();
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size == 0) return 0;
  Harness& h = harness();
  const bool from_remote = data[0] % 2 == 1;
  const std::string key = h.app->handle().invoke_key();
  std::string body(input.substr(1));
  for (std::size_t at; (at = body.find("@KEY@")) != std::string::npos;) body.replace(at, 5, key);

  seen().clear();
  int replies = 0;
  const auto reply = (from_remote ? h.remote : h.local)->send_bridge_message(body, &replies);
  fuzz::check(reply.has_value() && replies == 1, "a message is not answered exactly once", input);
  if (seen().empty()) return 0;

  fuzz::check(seen().size() == 1, "one message ran more than one handler", input);
  const Seen& call = seen().front();
  const auto message = fw::parse_json_strict(body);
  fuzz::check(message && message->is_object(), "a handler ran for a message that is not a JSON object",
              input);
  const auto& m = *message;
  fuzz::check(m.contains("key") && m["key"].is_string() && m["key"].get<std::string>() == key,
              "a handler ran without the invoke key", input);
  fuzz::check(m.contains("cmd") && m["cmd"].is_string() && m["cmd"].get<std::string>() == call.command &&
                  !call.command.empty(),
              "a handler saw another command than the message's", input);
  fuzz::check(m.contains("args") && m["args"].is_object() && m["args"] == call.payload,
              "a handler saw other arguments than the message's", input);
  fuzz::check(call.webview == (from_remote ? "remote" : "main"), "a handler saw another web view", input);
  if (call.command.starts_with("plugin:")) {
    fuzz::check(!from_remote && call.command == "plugin:probe|allowed",
                "a component command ran that the access table does not grant", input);
  } else {
    fuzz::check(!from_remote, "an untrusted page ran an application command", input);
  }
  return 0;
}
