#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "fw/bridge.h"
#include "fw/support/json.h"
#include "harness.h"

namespace fw {
namespace {

using testing::LogCapture;
using testing::open_view;
using testing::start_app;
using testing::TestApp;
using Reply = std::optional<std::pair<bool, std::string>>;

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
  void SetUp() override {
    app_ = start_app([this](Builder& b) {
      b.plugin(std::make_unique<OpenerStub>());
      b.register_asynchronous_uri_scheme_protocol(
          std::string(testing::CHROME_SCHEME), [](const UriSchemeContext&, UriSchemeRequest, UriSchemeResponder r) {
            r.respond(UriSchemeResponse::from_owned(200, {}, "bar"));
          });
      b.trusted_remote([](const weburl::Url& url) { return url.host() == std::optional<std::string_view>("app.kestrion.example"); });
      b.invoke_handler([this](InvokeCall& call) { return handle(call); });
    });
    auto view = open_view(app_, "main", WebViewBuilder("main", WebViewUrl{WebViewUrl::Kind::App, "index.html"})
                                            .initialization_script_for_main_frame("/*first*/")
                                            .initialization_script_for_main_frame("/*second*/"));
    ASSERT_TRUE(view);
    mem_ = app_.backend->webview("main");
    ASSERT_NE(mem_, nullptr);
    ASSERT_EQ(mem_->url(), "app://localhost/index.html");
  }
  void TearDown() override {
    for (auto& t : threads_) t.join();
  }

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
      threads_.emplace_back([r = std::move(call.responder)]() mutable { r.resolve(42); });
    } else {
      return false;
    }
    return true;
  }

  std::string body(std::string_view cmd, std::string_view args = "{}") const {
    return "{\"cmd\":" + json_string(cmd) + ",\"args\":" + std::string(args) + ",\"key\":\"" + app_.handle().invoke_key() +
           "\"}";
  }
  OpenerStub& opener() const { return *app_.handle().component<OpenerStub>(); }

  std::vector<std::string> calls_;
  std::vector<std::thread> threads_;
  TestApp app_;
  memory::MemoryWebView* mem_ = nullptr;
};

TEST_F(BridgeTest, RightKeyIsAdmitted) {
  EXPECT_EQ(mem_->invoke("ping"), Reply(std::pair(true, std::string("\"pong\""))));
  EXPECT_EQ(mem_->invoke("echo", R"({"a":[1,"x"]})"), Reply(std::pair(true, std::string(R"({"a":[1,"x"]})"))));
  EXPECT_EQ(calls_, (std::vector<std::string>{"ping", "echo"}));
}

TEST_F(BridgeTest, PageGetsTheKeyOfItsApplication) {
  EXPECT_EQ(mem_->bridge_key(), app_.handle().invoke_key());
}

TEST_F(BridgeTest, WrongOrMissingKeyIsRefusedAndNothingRuns) {
  LogCapture logs;
  const std::string key = app_.handle().invoke_key();
  for (const std::string& b : {std::string(R"({"cmd":"ping","args":{},"key":"not-the-key-at-all!!"})"),
                               R"({"cmd":"ping","args":{},"key":")" + key + R"(x"})",
                               R"({"cmd":"ping","args":{},"key":")" + key.substr(1) + R"("})",
                               std::string(R"({"cmd":"ping","args":{},"key":""})")}) {
    int replies = 0;
    auto reply = mem_->send_bridge_message(b, &replies);
    ASSERT_TRUE(reply) << b;
    EXPECT_FALSE(reply->first) << b;
    EXPECT_EQ(reply->second, "invalid invoke key");
    EXPECT_EQ(replies, 1);
  }
  EXPECT_TRUE(logs.contains(log::Level::Warn, "fw::ipc", "invalid invoke key"));
  for (const auto& record : logs.sink().records()) EXPECT_EQ(record.message.find(key), std::string::npos);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(BridgeTest, MalformedMessagesAreRefusedAndNothingRuns) {
  const std::string key = "\"" + app_.handle().invoke_key() + "\"";
  for (const std::string& b : std::vector<std::string>{
           std::string("not json"),
           std::string(""),
           std::string("[\"ping\",{}]"),
           std::string("\"ping\""),
           R"({"cmd":"ping","args":{}})",                           // no key
           R"({"cmd":"ping","args":{},"key":42})",                  // key not a string
           R"({"cmd":"ping","key":)" + key + "}",                   // no args
           R"({"cmd":"ping","args":[],"key":)" + key + "}",         // args not an object
           R"({"cmd":"ping","args":"x","key":)" + key + "}",
           R"({"cmd":"ping","args":null,"key":)" + key + "}",
           R"({"cmd":7,"args":{},"key":)" + key + "}",              // cmd not a string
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

TEST_F(BridgeTest, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* command;
    bool ok;
    const char* text;  // nullptr: any text
  };
  LogCapture logs;
  for (const Case& c : {Case{"ping", true, "\"pong\""}, Case{"unknown_command", false, "command unknown_command not found"},
                        Case{"Ping", false, "command Ping not found"}, Case{"forget", false, nullptr},
                        Case{"throw", false, "command throw failed"}, Case{"twice", true, "1"},
                        Case{"later", true, "42"},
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
  EXPECT_TRUE(logs.contains(log::Level::Error, "fw", "handler exploded"));
}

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

TEST_F(BridgeTest, PluginCommandsFromAnotherWindowAreRefused) {
  auto other = open_view(app_, "mise-a-jour");
  ASSERT_TRUE(other);
  auto* mem = app_.backend->webview("mise-a-jour");
  EXPECT_EQ(mem->invoke("plugin:opener|open_url", R"({"url":"https://x.example/"})"),
            Reply(std::pair(false, std::string("Command plugin:opener|open_url not allowed by ACL"))));
  EXPECT_EQ(mem->invoke("ping"), Reply(std::pair(true, std::string("\"pong\""))));  // bare commands pass
}

TEST_F(BridgeTest, BareCommandsOnlyFromLocalOrTrustedPages) {
  LogCapture logs;
  struct Case {
    const char* url;
    bool admitted;
  };
  for (const Case& c : {Case{"app://localhost/index.html", true}, Case{"kestrion-chrome://localhost/", true},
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
  app_.app.reset();  // a fresh app whose handler keeps the caller
  app_ = start_app([&](Builder& b) {
    b.invoke_handler([&](InvokeCall& call) {
      seen = call.caller;
      call.responder.resolve(call.webview.label());
      return true;
    });
  });
  ASSERT_TRUE(open_view(app_, "main"));
  auto* mem = app_.backend->webview("main");
  ASSERT_TRUE(mem->navigate_to("app://localhost/other.html"));
  EXPECT_EQ(mem->invoke("who"), Reply(std::pair(true, std::string("\"main\""))));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->local);
  EXPECT_EQ(seen->window_label, "main");
  EXPECT_EQ(seen->webview_label, "main");
  ASSERT_TRUE(seen->page_url);
  EXPECT_EQ(seen->page_url->href(), "app://localhost/other.html");
}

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

TEST(BridgeScript, CarriesKeyHandlerAndFrozenObject) {
  const std::string script = bridge_script("0123456789abcdefghij");
  EXPECT_NE(script.find("\"0123456789abcdefghij\""), std::string::npos);
  EXPECT_NE(script.find("\"fwInvoke\""), std::string::npos);
  EXPECT_NE(script.find("\"__FW_BRIDGE__\""), std::string::npos);
  EXPECT_NE(script.find("freeze"), std::string::npos);
  // The key sits inside the closure, not on a global.
  EXPECT_EQ(script.find("window.key"), std::string::npos);
}

TEST(ConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(constant_time_equal("abc", "abc"));
  EXPECT_FALSE(constant_time_equal("abc", "abd"));
  EXPECT_FALSE(constant_time_equal("abc", "ab"));
  EXPECT_FALSE(constant_time_equal("", "a"));
  EXPECT_TRUE(constant_time_equal("", ""));
}

}  // namespace
}  // namespace fw
