// An application whose window "main" holds two web views, "main" and "second", each on its
// first page, and the answers of their bridge calls.
#pragma once

#include <string>

#include "harness.h"

namespace fw::testing {

struct TwoViews {
  MemoryApp t;
  memory::MemoryWebView* first = nullptr;
  memory::MemoryWebView* second = nullptr;

  explicit TwoViews(AppContext ctx) : t(start_app({}, std::move(ctx))) {
    open_view(t, "main");
    auto window = t.handle().get_window("main");
    (void)window->add_child(WebViewBuilder("second", WebViewUrl{WebViewUrl::Kind::App, "index.html"}),
                            LogicalPosition{0, 0}, LogicalSize{100, 100});
    t.backend().run_until_idle();
    first = t.backend().webview("main");
    second = t.backend().webview("second");
  }

  // The answer of a call that must succeed.
  Json ok(memory::MemoryWebView* view, const std::string& command, const std::string& args) {
    auto reply = view->invoke(command, args);
    EXPECT_TRUE(reply && reply->first)
        << command << " " << args << ": " << (reply ? reply->second : "no reply");
    return reply && reply->first ? Json::parse(reply->second) : Json();
  }
  // The error text of a call that must fail.
  std::string refusal(memory::MemoryWebView* view, const std::string& command, const std::string& args) {
    auto reply = view->invoke(command, args);
    EXPECT_TRUE(reply && !reply->first) << command << " " << args;
    return reply ? reply->second : "";
  }
};

}  // namespace fw::testing
