/*
 * Tests the bridge that carries invoke messages from a page in a memory webview to the app's
 * handlers. Each message is a JSON object with cmd, args, key, doc and origin fields. The fixture
 * starts an app with a stub opener plugin, a chrome scheme, a trust predicate for one host, and
 * handle() as the invoke handler, then opens "main" at the app's index page. The tests show that
 * the key, the document identity and its origin, the committed page URL and the plugin access
 * table each decide whether a command runs, and that every message gets exactly one reply. calls_
 * and the stub's seen list reveal whether anything ran.
 */
#include "fw/bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "fw/support/json.h"
#include "harness.h"

namespace fw {
namespace {

using testing::core_context;
using testing::LogCapture;
using testing::MemoryApp;
using testing::open_view;
using testing::start_app;
using Reply = std::optional<std::pair<bool, std::string>>;

// Records every command routed to the opener plugin but answers only open_url, echoing its url
// argument. Returning false for any other command yields the "not found" reply.
class OpenerStub final : public Component {
 public:
  std::string_view name() const override { return "opener"; }
  std::vector<std::string> page_scripts() const override { return {"/*opener page script*/"}; }
  bool handle_command(std::string_view command, InvokeCall& call) override {
    seen.emplace_back(command);
    if (command != "open_url") return false;
    call.responder.resolve(call.payload.value("url", std::string()));
    return true;
  }
  std::vector<std::string> seen;
};

class BridgeTest : public ::testing::Test {
 protected:
  // The two initialization scripts are added in order so that the script ordering test can check
  // they come last and keep that order.
  void SetUp() override {
    app_ = start_app(
        [this](Builder& b) {
          b.plugin(std::make_unique<OpenerStub>());
          b.register_asynchronous_uri_scheme_protocol(
              std::string(testing::CHROME_SCHEME),
              [](const UriSchemeContext&, UriSchemeRequest, UriSchemeResponder r) {
                r.respond(UriSchemeResponse::from_owned(200, {}, "bar"));
              });
          // Accepts a remote page by its host alone.
          b.trusted_remote([](const weburl::Url& url) {
            return url.host() == std::optional<std::string_view>("app.kestrion.example");
          });
          b.invoke_handler([this](InvokeCall& call) { return handle(call); });
        },
        core_context());
    auto view = open_view(app_, "main",
                          WebViewBuilder("main", WebViewUrl{WebViewUrl::Kind::App, "index.html"})
                              .initialization_script_for_main_frame("/*first*/")
                              .initialization_script_for_main_frame("/*second*/"));
    ASSERT_TRUE(view);
    mem_ = app_.backend().webview("main");
    ASSERT_NE(mem_, nullptr);
    ASSERT_EQ(mem_->url(), "app://localhost/index.html");
  }
  // Joins the threads started by "later" so each has answered before the threads are destroyed;
  // destroying a joinable std::thread would terminate.
  void TearDown() override {
    for (auto& t : threads_) t.join();
  }

  // Each command covers one reply path: a plain answer, an echo, a responder left unanswered, an
  // exception, a double answer, and an answer from another thread. Returning false means
  // unhandled. Every command that reaches here is pushed to calls_, so an empty calls_ proves a
  // refusal happened earlier.
  bool handle(InvokeCall& call) {
    calls_.push_back(call.command);
    const std::string& c = call.command;
    if (c == "ping") {
      call.responder.resolve("pong");
    } else if (c == "echo") {
      call.responder.resolve(call.payload);
    } else if (c == "forget") {
      // handled, never answered
    } else if (c == "throw") {
      throw std::runtime_error("handler exploded");
    } else if (c == "twice") {
      call.responder.resolve(1);
      call.responder.reject("second answer");
    } else if (c == "later") {
      // The responder is moved into the thread, so the answer arrives after handle() has returned.
      threads_.emplace_back([r = std::move(call.responder)]() mutable { r.resolve(42); });
    } else {
      return false;
    }
    return true;
  }

  // Builds a well-formed message carrying the current key, document identity and origin. args is
  // inserted raw and must already be valid JSON.
  std::string body(std::string_view cmd, std::string_view args = "{}") const {
    return "{\"cmd\":" + json_string(cmd) + ",\"args\":" + std::string(args) + ",\"key\":\"" +
           app_.handle().invoke_key() + "\",\"doc\":" + json_string(mem_->document_id()) +
           ",\"origin\":" + json_string(mem_->page_origin()) + "}";
  }
  // Assumes the plugin registered in SetUp is present; the pointer is dereferenced unchecked.
  OpenerStub& opener() const { return *app_.handle().component<OpenerStub>(); }

  std::vector<std::string> calls_;
  std::vector<std::thread> threads_;
  MemoryApp app_;
  // Owned by the backend, so it is valid only while app_ is running.
  memory::MemoryWebView* mem_ = nullptr;
};

TEST_F(BridgeTest, RightKeyIsAdmitted) {
  // Replies carry JSON text, so a string result comes back quoted.
  EXPECT_EQ(mem_->invoke("ping"), Reply(std::pair(true, std::string("\"pong\""))));
  EXPECT_EQ(mem_->invoke("echo", R"({"a":[1,"x"]})"),
            Reply(std::pair(true, std::string(R"({"a":[1,"x"]})"))));
  EXPECT_EQ(calls_, (std::vector<std::string>{"ping", "echo"}));
}

TEST_F(BridgeTest, PageGetsTheKeyOfItsApplication) {
  EXPECT_EQ(mem_->bridge_key(), app_.handle().invoke_key());
}

TEST_F(BridgeTest, WrongOrMissingKeyIsRefusedAndNothingRuns) {
  LogCapture logs;
  const std::string key = app_.handle().invoke_key();
  // A valid document and origin tail, so only the key varies below.
  const std::string doc =
      R"(,"doc":")" + mem_->document_id() + R"(","origin":)" + json_string(mem_->page_origin());
  // An unrelated key, the key with one extra character, the key missing its first character, and
  // an empty key: all must be refused.
  for (const std::string& b : {R"({"cmd":"ping","args":{},"key":"not-the-key-at-all!!")" + doc + "}",
                               R"({"cmd":"ping","args":{},"key":")" + key + R"(x")" + doc + "}",
                               R"({"cmd":"ping","args":{},"key":")" + key.substr(1) + "\"" + doc + "}",
                               R"({"cmd":"ping","args":{},"key":"")" + doc + "}"}) {
    int replies = 0;
    auto reply = mem_->send_bridge_message(b, &replies);
    ASSERT_TRUE(reply) << b;
    EXPECT_FALSE(reply->first) << b;
    EXPECT_EQ(reply->second, "invalid invoke key");
    EXPECT_EQ(replies, 1);
  }
  EXPECT_TRUE(logs.contains(log::Level::Warn, "fw::ipc", "invalid invoke key"));
  // No log record may contain the real key.
  for (const auto& record : logs.sink().records()) EXPECT_EQ(record.message.find(key), std::string::npos);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(BridgeTest, MalformedMessagesAreRefusedAndNothingRuns) {
  const std::string bare_key = "\"" + app_.handle().invoke_key() + "\"";
  // Every case below but those on "doc" and "origin" carries the sending document's identity
  // and origin.
  const std::string doc = bare_key + ",\"doc\":" + json_string(mem_->document_id());
  // `key` holds the key together with the doc and origin fields, so the cases using it are
  // complete apart from the defect they test.
  const std::string key = doc + ",\"origin\":" + json_string(mem_->page_origin());
  for (const std::string& b : std::vector<std::string>{
           R"({"cmd":"ping","args":{},"key":)" + bare_key + "}",              // no document
           R"({"cmd":"ping","args":{},"key":)" + bare_key + R"(,"doc":7})",   // document not a string
           R"({"cmd":"ping","args":{},"key":)" + doc + "}",                   // no origin
           R"({"cmd":"ping","args":{},"key":)" + doc + R"(,"origin":null})",  // origin not a string
           std::string("not json"),
           std::string(""),
           std::string("[\"ping\",{}]"),
           std::string("\"ping\""),
           R"({"cmd":"ping","args":{}})",                    // no key
           R"({"cmd":"ping","args":{},"key":42})",           // key not a string
           R"({"cmd":"ping","key":)" + key + "}",            // no args
           R"({"cmd":"ping","args":[],"key":)" + key + "}",  // args not an object
           R"({"cmd":"ping","args":"x","key":)" + key + "}",
           R"({"cmd":"ping","args":null,"key":)" + key + "}",
           R"({"cmd":7,"args":{},"key":)" + key + "}",  // cmd not a string
           R"({"cmd":"","args":{},"key":)" + key + "}",
           R"({"cmd":"ping","cmd":"echo","args":{},"key":)" + key + "}",  // duplicate key
           R"({"cmd":"ping","args":{"a":1,"a":2},"key":)" + key + "}",
           R"({"cmd":"ping","args":{},"key":)" + key + "} trailing",
       }) {
    int replies = 0;
    auto reply = mem_->send_bridge_message(b, &replies);
    ASSERT_TRUE(reply) << b;
    EXPECT_FALSE(reply->first) << b;
    EXPECT_EQ(replies, 1) << b;
  }
  EXPECT_TRUE(calls_.empty());
}

// An unanswered call ends as a failure, and a double answer keeps the first. Command lookup is
// case-sensitive. A plugin command the access table does not allow is refused before lookup, while
// a missing command of an allowed plugin reports "not found".
TEST_F(BridgeTest, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* command;
    bool ok;
    const char* text;  // nullptr: any text
  };
  LogCapture logs;
  for (const Case& c :
       {Case{"ping", true, "\"pong\""}, Case{"unknown_command", false, "command unknown_command not found"},
        Case{"Ping", false, "command Ping not found"}, Case{"forget", false, nullptr},
        Case{"throw", false, "command throw failed"}, Case{"twice", true, "1"}, Case{"later", true, "42"},
        Case{"plugin:window|set_title", false, "Command plugin:window|set_title not allowed by ACL"},
        Case{"plugin:opener|missing", false, "command plugin:opener|missing not found"},
        Case{"plugin:opener", false, "Command plugin:opener not allowed by ACL"}}) {
    int replies = 0;
    auto reply = mem_->send_bridge_message(body(c.command), &replies);
    ASSERT_TRUE(reply) << c.command;
    EXPECT_EQ(replies, 1) << c.command;
    EXPECT_EQ(reply->first, c.ok) << c.command;
    if (c.text != nullptr) {
      EXPECT_EQ(reply->second, c.text) << c.command;
    }
  }
  // A handler's exception is logged with its message and answered with a generic failure.
  EXPECT_TRUE(logs.contains(log::Level::Error, "fw", "handler exploded"));
}

// Plugin access is judged by the page URL. The trusted host over https passes, but its parent
// domain and the same host over http are refused. The refusals never reach the plugin, so seen
// keeps one entry.
TEST_F(BridgeTest, PluginCommandsPassTheAccessTableByPageUrl) {
  ASSERT_TRUE(mem_->navigate_to("https://app.kestrion.example/home"));
  EXPECT_EQ(mem_->invoke("plugin:opener|open_url", R"({"url":"https://x.example/"})"),
            Reply(std::pair(true, std::string("\"https://x.example/\""))));
  EXPECT_EQ(opener().seen, std::vector<std::string>{"open_url"});

  ASSERT_TRUE(mem_->navigate_to("https://kestrion.example/"));
  EXPECT_EQ(mem_->invoke("plugin:opener|open_url", R"({"url":"https://x.example/"})"),
            Reply(std::pair(false, std::string("Command plugin:opener|open_url not allowed by ACL"))));
  ASSERT_TRUE(mem_->navigate_to("http://app.kestrion.example/"));
  EXPECT_FALSE(mem_->invoke("plugin:opener|open_url", R"({"url":"https://x.example/"})")->first);
  EXPECT_EQ(opener().seen.size(), 1u);
}

// The access table also depends on the window: a second view may not use the opener plugin, though
// bare commands still pass for it.
TEST_F(BridgeTest, PluginCommandsFromAnotherWindowAreRefused) {
  auto other = open_view(app_, "mise-a-jour");
  ASSERT_TRUE(other);
  auto* mem = app_.backend().webview("mise-a-jour");
  EXPECT_EQ(mem->invoke("plugin:opener|open_url", R"({"url":"https://x.example/"})"),
            Reply(std::pair(false, std::string("Command plugin:opener|open_url not allowed by ACL"))));
  EXPECT_EQ(mem->invoke("ping"), Reply(std::pair(true, std::string("\"pong\""))));  // bare commands pass
}

// Local schemes and the trusted host may call bare commands; other pages are refused before the
// handler runs. Only the refused URL is logged.
TEST_F(BridgeTest, BareCommandsOnlyFromLocalOrTrustedPages) {
  LogCapture logs;
  struct Case {
    const char* url;
    bool admitted;
  };
  for (const Case& c :
       {Case{"app://localhost/index.html", true}, Case{"kestrion-chrome://localhost/", true},
        Case{"https://app.kestrion.example/page", true}, Case{"https://pay.example/checkout", false},
        Case{"https://kestrion.example/", false}}) {
    ASSERT_TRUE(mem_->navigate_to(c.url)) << c.url;
    calls_.clear();
    auto reply = mem_->invoke("ping");
    ASSERT_TRUE(reply) << c.url;
    EXPECT_EQ(reply->first, c.admitted) << c.url;
    EXPECT_EQ(calls_.size(), c.admitted ? 1u : 0u) << c.url;
  }
  EXPECT_TRUE(logs.contains(log::Level::Warn, "fw::ipc", "https://pay.example/checkout"));
  EXPECT_FALSE(logs.contains(log::Level::Warn, "fw::ipc", "app.kestrion.example"));
}

TEST_F(BridgeTest, CallerSeesTheSendingViewAndItsUrlAtArrival) {
  std::optional<CallerContext> seen;
  // Replaces the fixture's app so the handler can capture the caller. The fixture's mem_ now
  // refers to a view of the discarded app and is not used here.
  app_.reset();  // a fresh app whose handler keeps the caller
  app_ = start_app(
      [&](Builder& b) {
        b.invoke_handler([&](InvokeCall& call) {
          seen = call.caller;
          call.responder.resolve(call.webview.label());
          return true;
        });
      },
      core_context());
  ASSERT_TRUE(open_view(app_, "main"));
  auto* mem = app_.backend().webview("main");
  // The caller is taken from the page shown when the message arrives, not from the view's first
  // URL.
  ASSERT_TRUE(mem->navigate_to("app://localhost/other.html"));
  EXPECT_EQ(mem->invoke("who"), Reply(std::pair(true, std::string("\"main\""))));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->local);
  EXPECT_EQ(seen->window_label, "main");
  EXPECT_EQ(seen->webview_label, "main");
  ASSERT_TRUE(seen->page_url);
  EXPECT_EQ(seen->page_url->href(), "app://localhost/other.html");
}

TEST_F(BridgeTest, MessagesOfAReplacedDocumentAreRefusedWithAWarning) {
  // A document's calls never run with the rights of the one that replaced it, nor of one it
  // replaced.
  struct Case {
    const char* sender;
    const char* then;
  };
  // Covers each direction of trust change, plus two pages of the same origin. A replaced document
  // is refused in every case, and its identity is never logged.
  for (const Case& c : {Case{"https://pay.example/checkout", "https://app.kestrion.example/home"},
                        Case{"https://app.kestrion.example/home", "https://pay.example/checkout"},
                        Case{"https://app.kestrion.example/a", "https://app.kestrion.example/b"}}) {
    ASSERT_TRUE(mem_->navigate_to(c.sender));
    const std::string sender = mem_->document_id();
    ASSERT_FALSE(sender.empty());
    ASSERT_TRUE(mem_->navigate_to(c.then));
    ASSERT_NE(mem_->document_id(), sender);
    LogCapture logs;
    calls_.clear();
    opener().seen.clear();
    for (const char* command : {"ping", "plugin:opener|open_url"}) {
      auto reply = mem_->invoke_as(sender, command, R"({"url":"https://x.example/"})");
      ASSERT_TRUE(reply) << c.sender;
      EXPECT_EQ(*reply, std::pair(false, std::string("the sending page is no longer shown"))) << c.sender;
    }
    EXPECT_TRUE(calls_.empty()) << c.sender;
    EXPECT_TRUE(opener().seen.empty()) << c.sender;
    EXPECT_TRUE(logs.contains(log::Level::Warn, "fw::ipc", "sent by a document the view no longer shows"));
    EXPECT_FALSE(logs.mentions(sender));
  }
}

// The identity is tied to the origin its document had at commit. Any other scheme, port, "null" or
// empty origin gets the same refusal as a replaced document.
TEST_F(BridgeTest, AnIdentityNeverSpeaksForADocumentOfAnotherOrigin) {
  // Whichever document an identity reached, only the committed document's origin speaks
  // with it: the bridge names the origin that its document had at its start.
  ASSERT_TRUE(mem_->navigate_to("https://app.kestrion.example:8443/home"));
  const std::string id = mem_->document_id();
  ASSERT_EQ(mem_->page_origin(), "https://app.kestrion.example:8443");
  for (const char* origin : {"https://pay.example", "https://app.kestrion.example",
                             "http://app.kestrion.example:8443", "null", ""}) {
    calls_.clear();
    EXPECT_EQ(mem_->invoke_from(origin, id, "ping"),
              Reply(std::pair(false, "the sending page is no longer shown")))
        << origin;
    EXPECT_TRUE(calls_.empty()) << origin;
  }
  EXPECT_EQ(mem_->invoke_from("https://app.kestrion.example:8443", id, "ping"),
            Reply(std::pair(true, std::string("\"pong\""))));
}

// next_document_id is the identity prepared for the next document; each one is 24 characters and
// never repeats. A commit without an origin binds none, which leaves document_id empty. Even a
// second visit to the same URL gets a new identity.
TEST_F(BridgeTest, ADocumentStartsWithTheIdentityItsCommitBindsAndNoIdentityServesTwice) {
  // The view holds the identity of its next document before that document commits; the
  // commit binds it, or none for a document without an origin, and a new one is given.
  struct Case {
    const char* url;
    bool identified;
  };
  std::vector<std::string> given_ids;
  for (const Case& c :
       {Case{"https://app.kestrion.example/a", true}, Case{"about:blank", false},
        Case{"https://app.kestrion.example/b", true}, Case{"https://app.kestrion.example/b", true}}) {
    const std::string given = mem_->next_document_id();
    ASSERT_EQ(given.size(), 24u) << c.url;
    EXPECT_EQ(std::ranges::count(given_ids, given), 0) << c.url;
    given_ids.push_back(given);
    calls_.clear();
    // Nothing is answered with it before its document has committed.
    EXPECT_EQ(mem_->invoke_as(given, "ping"), Reply(std::pair(false, "the sending page is no longer shown")))
        << c.url;
    ASSERT_TRUE(mem_->navigate_to(c.url));
    EXPECT_EQ(mem_->document_id(), c.identified ? given : std::string()) << c.url;
    EXPECT_EQ(mem_->invoke_as(given, "ping")->first, c.identified) << c.url;
    EXPECT_EQ(calls_.size(), c.identified ? 1u : 0u) << c.url;
    EXPECT_NE(mem_->next_document_id(), given) << c.url;
  }
  // Only the committed document's identity is answered; the one given to the document
  // without an origin never is, whatever committed after it.
  calls_.clear();
  // Every identity except the last has been replaced, or was never bound.
  for (std::size_t i = 0; i + 1 < given_ids.size(); ++i) {
    EXPECT_FALSE(mem_->invoke_as(given_ids[i], "ping")->first) << i;
  }
  EXPECT_TRUE(mem_->invoke_as(given_ids.back(), "ping")->first);
  EXPECT_EQ(calls_, std::vector<std::string>{"ping"});
}

TEST_F(BridgeTest, DuringALoadTheCallerIsTheDocumentThatRuns) {
  // The view's URL names the page being loaded at once; the committed page still runs and
  // still sends the calls.
  struct Case {
    const char* committed;
    const char* loading;
    bool trusted;
  };
  for (const Case& c : {Case{"https://pay.example/checkout", "https://app.kestrion.example/home", false},
                        Case{"https://app.kestrion.example/home", "https://pay.example/checkout", true}}) {
    ASSERT_TRUE(mem_->navigate_to(c.committed));
    ASSERT_TRUE(mem_->start_load(c.loading));
    ASSERT_EQ(mem_->url(), c.loading);
    calls_.clear();
    opener().seen.clear();
    EXPECT_EQ(mem_->invoke("ping")->first, c.trusted) << c.committed;
    EXPECT_EQ(mem_->invoke("plugin:opener|open_url", R"({"url":"https://x.example/"})")->first, c.trusted)
        << c.committed;
    EXPECT_EQ(calls_.size(), c.trusted ? 1u : 0u) << c.committed;
    EXPECT_EQ(opener().seen.size(), c.trusted ? 1u : 0u) << c.committed;
    // Once the new page has committed, it is judged by its own address.
    ASSERT_TRUE(mem_->commit_load());
    EXPECT_EQ(mem_->invoke("ping")->first, !c.trusted) << c.loading;
  }
}

// Setting committed directly mimics an engine commit the core has not been told about. The bridge
// compares against that state, so the old identity is refused at once.
TEST_F(BridgeTest, ACommitTheCoreHasNotHeardOfYetAlreadyRefusesTheOldDocument) {
  ASSERT_TRUE(mem_->navigate_to("https://app.kestrion.example/home"));
  const std::string old_id = mem_->document_id();
  ASSERT_EQ(mem_->invoke("ping"), Reply(std::pair(true, std::string("\"pong\""))));
  calls_.clear();
  // The engine shows a new document of the same origin; its report has not reached the core.
  mem_->committed = CommittedDocument{mem_->committed.generation + 1, "https://app.kestrion.example/other"};
  EXPECT_EQ(mem_->invoke_as(old_id, "ping"),
            Reply(std::pair(false, std::string("the sending page is no longer shown"))));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(BridgeTest, AnIdentityThePageMakesUpIsRefused) {
  ASSERT_TRUE(mem_->navigate_to("https://app.kestrion.example/home"));
  // near differs only in its last character. The other cases are empty, one character too long,
  // and the literal "null".
  std::string near = mem_->document_id();
  near.back() = near.back() == 'A' ? 'B' : 'A';
  LogCapture logs;
  for (const std::string& id : {std::string(), near, mem_->document_id() + "A", std::string("null")}) {
    auto reply = mem_->invoke_as(id, "ping");
    ASSERT_TRUE(reply) << id;
    EXPECT_EQ(*reply, std::pair(false, std::string("the sending page is no longer shown"))) << id;
  }
  EXPECT_TRUE(calls_.empty());
  // Refused guesses do not revoke the real identity.
  EXPECT_EQ(mem_->invoke("ping"), Reply(std::pair(true, std::string("\"pong\""))));
}

// The identity script injected at commit carries the new identity and its origin. A reload keeps
// the URL but issues a new identity. about:blank still advances the generation, but it injects an
// empty script and can answer nothing.
TEST_F(BridgeTest, EachCommitHandsItsDocumentANewIdentityForItsOrigin) {
  ASSERT_TRUE(mem_->navigate_to("https://app.kestrion.example:8443/a"));
  const std::string first = mem_->document_id();
  EXPECT_EQ(mem_->commit_scripts.back(),
            document_identity_script(first, "https://app.kestrion.example:8443"));
  EXPECT_EQ(first.size(), 24u);
  ASSERT_TRUE(mem_->reload());  // the same address, a new document
  EXPECT_NE(mem_->document_id(), first);
  EXPECT_EQ(mem_->committed.url, "https://app.kestrion.example:8443/a");
  const auto generation = mem_->committed.generation;
  // A document without a host gets no identity, so none of its calls is answered.
  ASSERT_TRUE(mem_->navigate_to("about:blank"));
  EXPECT_EQ(mem_->committed.generation, generation + 1);
  EXPECT_EQ(mem_->commit_scripts.back(), "");
  EXPECT_FALSE(mem_->invoke("ping")->first);
  EXPECT_TRUE(calls_.empty());
}

// The order is: the bridge with the key, the framework's event helper, component page scripts,
// then the view's own scripts in the order added.
TEST_F(BridgeTest, TopFrameScriptsAreBridgeThenComponentsThenConfig) {
  const auto& scripts = mem_->spec.top_frame_scripts;
  ASSERT_EQ(scripts.size(), 5u);
  EXPECT_EQ(scripts[0], bridge_script(app_.handle().invoke_key()));
  // The framework's own event helper comes with its command groups, ahead of the components.
  EXPECT_NE(scripts[1].find("__FW_EVENTS__"), std::string::npos);
  EXPECT_EQ(scripts[2], "/*opener page script*/");
  EXPECT_EQ(scripts[3], "/*first*/");
  EXPECT_EQ(scripts[4], "/*second*/");
  EXPECT_FALSE(mem_->spec.config.on_navigation);  // the native side gets the core's hooks only
}

// Checks markers in the generated text only; the key must appear as a quoted literal.
TEST(BridgeScript, CarriesKeyHandlerAndFrozenObject) {
  const std::string script = bridge_script("0123456789abcdefghij");
  EXPECT_NE(script.find("\"0123456789abcdefghij\""), std::string::npos);
  EXPECT_NE(script.find("\"fwInvoke\""), std::string::npos);
  EXPECT_NE(script.find("\"__FW_BRIDGE__\""), std::string::npos);
  EXPECT_NE(script.find("freeze"), std::string::npos);
  // The key sits inside the closure, not on a global.
  EXPECT_EQ(script.find("window.key"), std::string::npos);
}

// The identity script must end with a call that passes the identity and origin as JSON strings.
TEST(BridgeScript, AddsTheDocumentsIdentityAndWaitsForIt) {
  const std::string script = bridge_script("0123456789abcdefghij");
  EXPECT_NE(script.find(R"("doc":")"), std::string::npos);
  EXPECT_NE(script.find("adopt: adopt"), std::string::npos);
  EXPECT_NE(script.find("pageOrigin !== origin"), std::string::npos);
  EXPECT_NE(script.find(R"(","origin":' + stringify(pageOrigin))"), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(EARLY_IDENTITY) + "\""), std::string::npos);
  const std::string identity = document_identity_script("id-1", "https://app.example");
  EXPECT_EQ(identity.substr(identity.rfind("})(")), R"(})("id-1", "https://app.example");)");
  EXPECT_NE(identity.find("window.__FW_BRIDGE__"), std::string::npos);
}

TEST(DocumentOrigin, IsWhatTheDocumentReportsAsItsOrigin) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  for (const Case& c : {Case{"https://app.example/x?y#z", "https://app.example"},
                        Case{"https://app.example:443/", "https://app.example"},
                        Case{"https://app.example:8443/", "https://app.example:8443"},
                        Case{"http://[::1]:8080/", "http://[::1]:8080"},
                        Case{"app://localhost/index.html", "app://localhost"},
                        Case{"kestrion-chrome://localhost/", "kestrion-chrome://localhost"},
                        Case{"about:blank", std::nullopt}, Case{"data:text/html,x", std::nullopt},
                        Case{"file:///tmp/x.html", std::nullopt}}) {
    EXPECT_EQ(document_origin(weburl::Url::parse(c.url).value()), c.origin) << c.url;
  }
}

// Texts of different lengths are unequal, and two empty texts are equal.
TEST(ConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
  EXPECT_FALSE(constant_time_equal("", "a"));
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace fw
