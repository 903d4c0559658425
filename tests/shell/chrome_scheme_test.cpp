/*
 * Checks the pages served on the chrome scheme. page_for picks a compiled-in page by the URI's
 * path. scheme_pages lists each served path with its bytes, serve_chrome_page answers a scheme
 * request with the chosen page, and chrome_url builds a scheme URL from a path. Pages are compared
 * by the address of their bytes, so serving a copy where the stored bytes are expected fails the
 * tests.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "chrome_scheme/scheme.h"
#include "chrome_scheme/scheme_pages.h"
#include "lib_fixture_test.h"
#include "test_support/case_names.h"

namespace kestrion::chrome_scheme {
namespace {

using testing::context_with;
using testing::ShellApp;
using testing::window_entry;

enum class Page { TitleBar, Details };

struct PathCase {
  const char* uri;
  Page page;
};

class PageFor : public ::testing::TestWithParam<PathCase> {};

// Comparing data() pointers checks that the stored page itself is returned, not merely equal text.
TEST_P(PageFor, ChoosesByThePathAlone) {
  const auto expected = GetParam().page == Page::Details ? details_page() : title_bar_page();
  EXPECT_EQ(page_for(GetParam().uri).data(), expected.data());
}

// Only the exact details path selects the details page. Query, fragment and host are ignored. A
// trailing slash, a suffix, a change of case, a doubled slash or an unparseable string all fall
// back to the title-bar page. GoogleTest accepts only letters, digits and underscores in parameter
// names, so the name is built by indexed_case_name from the case index and the URI.
INSTANTIATE_TEST_SUITE_P(
    Paths, PageFor,
    ::testing::Values(PathCase{"kestrion-chrome://localhost/", Page::TitleBar},
                      PathCase{"kestrion-chrome://localhost", Page::TitleBar},
                      PathCase{"kestrion-chrome://localhost/mise-a-jour", Page::Details},
                      PathCase{"kestrion-chrome://localhost/mise-a-jour?version=1.2.0&x", Page::Details},
                      PathCase{"kestrion-chrome://localhost/mise-a-jour#top", Page::Details},
                      PathCase{"kestrion-chrome://elsewhere.example/mise-a-jour", Page::Details},
                      PathCase{"kestrion-chrome://localhost/mise-a-jour/", Page::TitleBar},
                      PathCase{"kestrion-chrome://localhost/mise-a-jour.html", Page::TitleBar},
                      PathCase{"kestrion-chrome://localhost/Mise-a-jour", Page::TitleBar},
                      PathCase{"kestrion-chrome://localhost/mise-a-jouR", Page::TitleBar},
                      PathCase{"kestrion-chrome://localhost/index.html", Page::TitleBar},
                      PathCase{"kestrion-chrome://localhost//mise-a-jour", Page::TitleBar},
                      PathCase{"not a uri", Page::TitleBar}),
    [](const auto& info) { return test_support::indexed_case_name(info.index, info.param.uri); });

// Each page holds more than 1000 bytes and an html tag, and the two pages live in separate
// buffers.
TEST(ChromePages, AreTheCompiledInHtml) {
  for (auto page : {title_bar_page(), details_page()}) {
    const std::string_view text(reinterpret_cast<const char*>(page.data()), page.size());
    EXPECT_GT(page.size(), 1000u);
    EXPECT_TRUE(text.find("<html") != std::string_view::npos) << text.substr(0, 80);
  }
  EXPECT_NE(title_bar_page().data(), details_page().data());
}

// Each path may appear only once in the table, with non-empty bytes. page_for on the URL built
// from that path must return those same bytes. The root and DETAILS_PATH are the only paths.
TEST(ChromePages, EachRowOfThePageTableIsServedAtItsPath) {
  std::set<std::string_view> paths;
  for (const auto& page : scheme_pages()) {
    EXPECT_TRUE(paths.insert(page.path).second) << "served twice: " << page.path;
    ASSERT_NE(page.bytes, nullptr) << page.path;
    EXPECT_FALSE(page.bytes->empty()) << page.path;
    EXPECT_EQ(page_for(chrome_url(page.path)).data(), page.bytes->data()) << page.path;
  }
  EXPECT_EQ(paths, (std::set<std::string_view>{"/", DETAILS_PATH}));
}

// Method, host, request headers and body do not change the answer. Even POST and HEAD get 200 and
// a page chosen by path alone.
TEST(ServeChromePage, AnswersOnceWithStatus200TheTwoHeadersAndTheStoredBytes) {
  for (const auto& [uri, method, page] : std::vector<std::tuple<std::string, std::string, Page>>{
           {"kestrion-chrome://localhost/", "GET", Page::TitleBar},
           {"kestrion-chrome://localhost/mise-a-jour?x=1", "GET", Page::Details},
           {"kestrion-chrome://other/mise-a-jour", "POST", Page::Details},
           {"kestrion-chrome://localhost/anything", "HEAD", Page::TitleBar}}) {
    SCOPED_TRACE(uri + " " + method);
    // The responder counts its calls, so a handler that answers twice, or never, fails the first
    // assertion.
    int answers = 0;
    std::optional<fw::UriSchemeResponse> got;
    fw::UriSchemeResponder responder([&](fw::UriSchemeResponse r) {
      ++answers;
      got = std::move(r);
    });
    testing::BareApp app;
    serve_chrome_page(
        fw::UriSchemeContext{app.handle(), "main"},
        fw::UriSchemeRequest{.method = method, .uri = uri, .headers = {{"X-A", "b"}}, .body = "ignored"},
        std::move(responder));
    ASSERT_EQ(answers, 1);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->headers,
              (fw::Headers{{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}}));
    const auto expected = page == Page::Details ? details_page() : title_bar_page();
    // body_is_static together with the same data pointer shows that the response refers to the
    // page's stored bytes.
    EXPECT_TRUE(got->body_is_static);
    EXPECT_EQ(got->body().data(), expected.data());  // served from the stored bytes, not a copy
    EXPECT_EQ(got->body().size(), expected.size());
  }
}

// Sending the request through the backend, aimed at the chrome view, shows that this handler is
// the one registered for the scheme.
TEST(ServeChromePage, IsTheRegisteredHandlerOfTheScheme) {
  ShellApp shell(context_with({window_entry("main")}));
  auto response = shell.backend().request("kestrion-chrome://localhost/mise-a-jour", "chrome");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body().data(), details_page().data());
}

// Every leading slash is dropped and a single one put back, so "", "/" and "///" all give the
// root. Inner and trailing slashes stay, as "/a/b/" shows.
TEST(ChromeUrl, DropsEveryLeadingSlash) {
  for (const auto& [path, url] : std::vector<std::pair<std::string, std::string>>{
           {"/", "kestrion-chrome://localhost/"},
           {"", "kestrion-chrome://localhost/"},
           {"///", "kestrion-chrome://localhost/"},
           {"/mise-a-jour", "kestrion-chrome://localhost/mise-a-jour"},
           {"//mise-a-jour", "kestrion-chrome://localhost/mise-a-jour"},
           {"////mise-a-jour", "kestrion-chrome://localhost/mise-a-jour"},
           {"mise-a-jour", "kestrion-chrome://localhost/mise-a-jour"},
           {"/a/b/", "kestrion-chrome://localhost/a/b/"}}) {
    EXPECT_EQ(chrome_url(path), url) << path;
  }
  EXPECT_EQ(SCHEME, "kestrion-chrome");
}

}  // namespace
}  // namespace kestrion::chrome_scheme
