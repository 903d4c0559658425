#include "fw/asset_protocol.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>

#include "harness.h"

namespace fw {
namespace {

using testing::start_app;

// The page holds two style-nonce placeholders, so a served page must carry two distinct nonces.
// The script tag has no placeholder, so script-src gains only the table's hash.
constexpr std::string_view PAGE =
    "<html><head><style nonce=\"__FW_STYLE_NONCE__\">b{}</style></head>"
    "<body><script>go()</script><i nonce=\"__FW_STYLE_NONCE__\"></i></body></html>";
// object-src is never given a source by the table, so it checks that untouched directives survive
// completion unchanged.
constexpr std::string_view POLICY =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self'; object-src 'none'";
constexpr std::string_view SCRIPT_HASH = "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='";

// The span points into s without copying, so s must outlive it; every caller here passes a
// literal.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Sizes the buffer for the worst case, compresses, then shrinks it to the bytes written. A failed
// compression is recorded as a test failure, but the buffer is still returned.
std::vector<std::uint8_t> brotli(std::string_view plain) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                                    plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                    out.data()));
  out.resize(size);
  return out;
}

// The function-local static compresses the page once per process, and every table() call reuses
// it.
const std::vector<std::uint8_t>& compressed_page() {
  static const auto page = brotli(PAGE);
  return page;
}

// index.html is flagged as compressed and app.js is not. The hash map uses the same slash-prefixed
// key as the entry it belongs to, and std::less<> lets both maps be searched by string_view.
AssetTable table() {
  std::map<std::string, AssetEntry, std::less<>> entries;
  entries["/index.html"] = AssetEntry{compressed_page(), true, "text/html"};
  entries["/app.js"] = AssetEntry{bytes_of("console.log(1)"), false, "text/javascript"};
  std::map<std::string, std::vector<CspHash>, std::less<>> hashes;
  hashes["/index.html"] = {CspHash{CspHashKind::Script, std::string(SCRIPT_HASH)}};
  return AssetTable(std::move(entries), std::move(hashes));
}

// Returns the first header whose name matches exactly; the comparison is case-sensitive, and
// nullopt means absent.
std::optional<std::string> header(const UriSchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

std::string body_of(const UriSchemeResponse& r) {
  auto b = r.body();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The directive's sources, in order.
std::vector<std::string> directive(std::string_view policy, std::string_view name) {
  std::vector<std::string> out;
  std::string p(policy);
  std::regex re("(^|; )" + std::string(name) + " ([^;]*)");
  std::smatch m;
  if (!std::regex_search(p, m, re)) return out;
  std::string rest = m[2];
  std::size_t at = 0;
  // When find returns npos, next - at stays past the end, so substr takes the last piece before
  // the break; an empty rest still yields one empty piece.
  while (at <= rest.size()) {
    auto next = rest.find(' ', at);
    out.push_back(rest.substr(at, next - at));
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return out;
}

TEST(CompleteCsp, AppendsAtTheEndOfEachDirectiveAndAddsMissingOnes) {
  // New sources go after the existing ones in the order given, and style-src gets both nonces. A
  // directive the policy lacks is added at the end.
  EXPECT_EQ(complete_csp(POLICY, {{"style-src", "'nonce-1'"},
                                  {"script-src", "'sha256-x'"},
                                  {"style-src", "'nonce-2'"},
                                  {"frame-src", "https://pay.example"}}),
            "default-src 'self'; script-src 'self' 'unsafe-inline' 'sha256-x'; style-src 'self' 'nonce-1' "
            "'nonce-2'; "
            "object-src 'none'; frame-src https://pay.example");
  EXPECT_EQ(complete_csp(POLICY, {}), POLICY);
  // Completion does not add a source the directive already has. A source added to a 'none'
  // directive replaces 'none', and an empty policy becomes just the new directive.
  EXPECT_EQ(complete_csp("script-src 'self'", {{"script-src", "'self'"}}), "script-src 'self'");
  EXPECT_EQ(complete_csp("object-src 'none'", {{"object-src", "'nonce-3'"}}), "object-src 'nonce-3'");
  EXPECT_EQ(complete_csp("", {{"style-src", "'nonce-4'"}}), "style-src 'nonce-4'");
}

// The generator is called once per placeholder in text order, and each occurrence records its own
// nonce source under the given directive.
TEST(FillNonces, EachOccurrenceGetsItsOwnNonce) {
  std::uint64_t next = 10;
  CspSources sources;
  const std::string out = fill_nonces(
      "a __N__ b __N__", "__N__", "style-src", [&] { return next++; }, sources);
  EXPECT_EQ(out, "a 10 b 11");
  EXPECT_EQ(sources, (CspSources{{"style-src", "'nonce-10'"}, {"style-src", "'nonce-11'"}}));
}

TEST(ServeAsset, PageNonceMatchesHeaderAndHashIsAdded) {
  const auto t = table();
  auto r = serve_asset(t, POLICY, "app://localhost/index.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Type"), std::optional<std::string>("text/html; charset=utf-8"));
  auto csp = header(r, "Content-Security-Policy");
  ASSERT_TRUE(csp);
  const std::string body = body_of(r);
  // No placeholder may reach the page.
  EXPECT_EQ(body.find("__FW_STYLE_NONCE__"), std::string::npos);

  std::vector<std::string> page_nonces;
  std::regex nonce_re("nonce=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), nonce_re); it != std::sregex_iterator(); ++it)
    page_nonces.push_back((*it)[1]);
  ASSERT_EQ(page_nonces.size(), 2u);
  EXPECT_NE(page_nonces[0], page_nonces[1]);
  // The page's nonces, in page order, must be exactly the ones appended to style-src, so the
  // header and the body agree.
  EXPECT_EQ(directive(*csp, "style-src"),
            (std::vector<std::string>{"'self'", "'nonce-" + page_nonces[0] + "'",
                                      "'nonce-" + page_nonces[1] + "'"}));
  EXPECT_EQ(directive(*csp, "script-src"),
            (std::vector<std::string>{"'self'", "'unsafe-inline'", std::string(SCRIPT_HASH)}));
  EXPECT_EQ(directive(*csp, "object-src"), std::vector<std::string>{"'none'"});
  // The policy must not end with a stray separator.
  EXPECT_EQ(csp->find(';', csp->size() - 1), std::string::npos);

  // "/" serves the index page. Nonces are drawn afresh for each response, so both the header and
  // the body differ from the first response.
  auto again = serve_asset(t, POLICY, "app://localhost/");
  EXPECT_EQ(again.status, 200);
  EXPECT_NE(header(again, "Content-Security-Policy"), csp);
  EXPECT_NE(body_of(again), body);
}

TEST(ServeAsset, PathsQueriesAndMisses) {
  const auto t = table();
  // The query is ignored when looking up the path.
  auto js = serve_asset(t, POLICY, "app://localhost/app.js?v=2");
  EXPECT_EQ(js.status, 200);
  EXPECT_TRUE(js.body_is_static);  // uncompressed bytes are sent without a copy
  EXPECT_EQ(body_of(js), "console.log(1)");
  EXPECT_EQ(header(js, "Content-Type"), std::optional<std::string>("text/javascript"));
  // Only the HTML page gets a policy header.
  EXPECT_FALSE(header(js, "Content-Security-Policy"));
  // Lookup is exact and case-sensitive, the host must be localhost and the scheme app, and a
  // string that does not parse as a URL also gets a plain-text 404.
  for (const char* miss : {"app://localhost/index.htm", "app://localhost/INDEX.HTML",
                           "app://elsewhere/index.html", "https://localhost/index.html", "not a url"}) {
    auto r = serve_asset(t, POLICY, miss);
    EXPECT_EQ(r.status, 404) << miss;
    EXPECT_EQ(header(r, "Content-Type"), std::optional<std::string>("text/plain")) << miss;
  }
  EXPECT_FALSE(t.get("index.html"));  // keys carry their leading slash
  // get returns the decompressed text, not the stored brotli bytes.
  EXPECT_EQ(t.get("/index.html"), std::optional<std::string>(std::string(PAGE)));
}

// An empty policy suppresses the header entirely, rather than sending an empty one.
TEST(ServeAsset, NoPolicyMeansNoHeader) {
  auto r = serve_asset(table(), "", "app://localhost/index.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(header(r, "Content-Security-Policy"));
}

// The app's own scheme adds the configured policy. A registered custom scheme gets the handler's
// answer untouched and no policy. A request whose responder is dropped unanswered comes back as a
// 500.
TEST(Schemes, AssetSchemeServesThePolicyOtherSchemesGoToTheirHandler) {
  auto ctx = testing::core_context();
  ctx.assets = table();
  ctx.config.security.csp = std::string(POLICY);
  std::vector<std::string> asked;
  auto t = start_app(
      [&](Builder& b) {
        b.register_asynchronous_uri_scheme_protocol(
            "kestrion-chrome",
            [&](const UriSchemeContext& c, UriSchemeRequest req, UriSchemeResponder responder) {
              // Records the view label with the URI, so the test can check which view each request
              // came from.
              asked.push_back(c.webview_label + " " + req.uri);
              if (req.uri.ends_with("/drop")) return;  // dropped unanswered
              responder.respond(
                  UriSchemeResponse::from_owned(200, {{"Content-Type", "text/html"}}, "<p>bar</p>"));
            });
      },
      std::move(ctx));
  auto page = t.backend().request("app://localhost/index.html", "main");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_TRUE(header(*page, "Content-Security-Policy"));

  auto chrome = t.backend().request("kestrion-chrome://localhost/", "chrome");
  ASSERT_TRUE(chrome);
  EXPECT_EQ(chrome->status, 200);
  EXPECT_EQ(body_of(*chrome), "<p>bar</p>");
  EXPECT_FALSE(header(*chrome, "Content-Security-Policy"));

  auto dropped = t.backend().request("kestrion-chrome://localhost/drop", "chrome");
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->status, 500);
  EXPECT_EQ(asked, (std::vector<std::string>{"chrome kestrion-chrome://localhost/",
                                             "chrome kestrion-chrome://localhost/drop"}));
}

// The first response wins and later ones are ignored. A responder destroyed without answering
// sends 500 exactly once: the moved-from one sends nothing, and only the moved-to one does.
TEST(UriSchemeResponder, AnswersOnce) {
  std::vector<int> sent;
  {
    UriSchemeResponder r([&](UriSchemeResponse resp) { sent.push_back(resp.status); });
    r.respond(UriSchemeResponse::from_owned(204, {}, ""));
    r.respond(UriSchemeResponse::from_owned(200, {}, ""));
  }
  {
    UriSchemeResponder r([&](UriSchemeResponse resp) { sent.push_back(resp.status); });
    UriSchemeResponder moved(std::move(r));
  }
  EXPECT_EQ(sent, (std::vector<int>{204, 500}));
}

}  // namespace
}  // namespace fw
