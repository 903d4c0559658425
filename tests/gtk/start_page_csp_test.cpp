// The compiled-in start page in the real engine, served by the asset protocol with its
// completed policy: its own inline script runs, a script injected without the hash does not.
#include <string>

#include "backend_fixture.h"
#include "config/assets.h"
#include "config/csp.h"
#include "fw/asset_protocol.h"
#include "fw/support/json.h"

namespace fw::gtk::testing {
namespace {

using StartPageCspTest = BackendTest;

// Reports, once the page has loaded, what ran in it.
constexpr const char* OBSERVER = R"(
  window.addEventListener('load', function () {
    window.webkit.messageHandlers.fwInvoke.postMessage(JSON.stringify({
      hooks: typeof window.__kestrionEnter === 'function' && typeof window.__kestrionOffline === 'function',
      injected: window.__injected === true,
      styled: getComputedStyle(document.body).display === 'flex'
    }));
  });
)";

TEST_F(StartPageCspTest, OnlyTheHashedInlineScriptRuns) {
  // The compiled table supplies the real start page and its script hashes. policy is the completed
  // content security policy that serve_asset attaches.
  const AssetTable table = kestrion::config::compiled_asset_table();
  const std::string policy = kestrion::config::content_security_policy();
  auto page = table.get("/index.html");
  ASSERT_TRUE(page.has_value());
  // The same page with a second inline script that carries no hash.
  std::string tampered = *page;
  // Inserting before the last </body> keeps the unhashed script inside the body.
  const auto body_end = tampered.rfind("</body>");
  ASSERT_NE(body_end, std::string::npos);
  tampered.insert(body_end, "<script>window.__injected = true;</script>");
  // The std::span does not own tampered's bytes, so tampered has to outlive served; both are
  // locals of this test.
  AssetEntry tampered_entry{
      std::span(reinterpret_cast<const std::uint8_t*>(tampered.data()), tampered.size()), false, "text/html"};
  std::map<std::string, AssetEntry, std::less<>> entries = table.entries();
  entries.emplace("/tampered.html", tampered_entry);
  // Both paths get the index page's hashes. The tampered page therefore differs only by its extra
  // unhashed script, and its original inline script still matches.
  std::map<std::string, std::vector<CspHash>, std::less<>> hashes;
  for (const auto& hash : table.page_hashes("/index.html")) {
    hashes["/index.html"].push_back(hash);
    hashes["/tampered.html"].push_back(hash);
  }
  const AssetTable served(std::move(entries), std::move(hashes));

  ASSERT_TRUE(
      backend
          ->register_uri_scheme("app",
                                [&](const std::string&, UriSchemeRequest request, UriSchemeResponder r) {
                                  r.respond(serve_asset(served, policy, request.uri));
                                })
          .has_value());

  std::unique_ptr<NativeWindow> window;
  std::vector<std::unique_ptr<NativeWebView>> views;
  std::map<std::string, Json> seen;
  int code = run([&] {
    auto w = backend->create_window(entry(), Image{}, {});
    ASSERT_TRUE(w.has_value()) << w.error().message;
    window = std::move(*w);
    for (const char* path : {"/index.html", "/tampered.html"}) {
      auto s = spec(path, std::string("app://localhost") + path);
      s.top_frame_scripts.push_back(OBSERVER);
      // path is captured by value because the loop variable changes. A body that fails strict
      // parsing is still answered but not recorded. The loop quits once both pages have reported.
      s.hooks.bridge_message = [&, path](std::string body, std::function<void(bool, std::string)> reply) {
        auto parsed = parse_json_strict(body);
        if (parsed) seen[path] = *parsed;
        reply(true, "null");
        if (seen.size() == 2) backend->quit(0);
      };
      auto v = window->add_child(std::move(s), Bounds{{0, 0}, {800, 600}});
      ASSERT_TRUE(v.has_value());
      views.push_back(std::move(*v));
    }
  });
  ASSERT_EQ(code, 0);
  ASSERT_EQ(seen.size(), 2u);
  // hooks shows that the page's own hashed script ran; on the tampered page, injected being false
  // shows that the extra script was blocked.
  EXPECT_EQ(seen["/index.html"]["hooks"], true);
  EXPECT_EQ(seen["/index.html"]["styled"], true) << "the style element applies with its nonce";
  EXPECT_EQ(seen["/tampered.html"]["hooks"], true);
  EXPECT_EQ(seen["/tampered.html"]["injected"], false) << "a script without the hash must not run";
}

}  // namespace
}  // namespace fw::gtk::testing
