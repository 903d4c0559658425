// The numbers that the local pages and the shell share, and the pages as compiled in: a
// height changed on one side only would make the title bar overflow its web view or leave
// a dead band, and a stale embedded page would ship what nobody tested.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "build_settings.h"
#include "chrome/layout.h"
#include "chrome_scheme/scheme.h"
#include "config/assets.h"
#include "fw/webview.h"
#include "navigation/script.h"
#include "window_buttons.h"

namespace {

std::string read_page(const char* name) {
  std::ifstream in(std::string(KESTRION_PAGES_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The one number `pattern` captures in `text`; -1 when it is not there exactly once.
double css_number(const std::string& text, const std::string& pattern) {
  const std::regex re(pattern);
  auto begin = std::sregex_iterator(text.begin(), text.end(), re);
  if (std::distance(begin, std::sregex_iterator()) != 1) return -1;
  return std::stod((*begin)[1].str());
}

std::string replaced(std::string text, const std::string& from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(PageConstants, TheTitleBarPageAndTheShellAgreeOnEveryHeightAndWidth) {
  namespace buttons = fw::gtk::window_buttons;
  const std::string page = read_page("chrome.html");
  struct Shared {
    const char* what;
    std::string pattern;
    double shell;
  };
  const Shared shared[] = {
      {"--bar-h is the bar's HEIGHT", R"(--bar-h:\s*([0-9.]+)px;)", kestrion::chrome::HEIGHT},
      {"--banner-h is the banner's BANNER", R"(--banner-h:\s*([0-9.]+)px;)", kestrion::chrome::BANNER},
      {"the drawn window buttons fill the bar's height", R"(--bar-h:\s*([0-9.]+)px;)", buttons::BAR_HEIGHT},
      {"the macOS reserve is the drawn window buttons' width",
       R"(body\.mac #bar\s*\{\s*padding-left:\s*([0-9.]+)px;)", buttons::WIDTH},
  };
  for (const auto& s : shared) EXPECT_EQ(css_number(page, s.pattern), s.shell) << s.what;
  // The bar and the banner take exactly their variables' heights, neither more nor less.
  for (const auto& [rule, variable] : {std::pair{"#bar", "--bar-h"}, std::pair{"#banner", "--banner-h"}}) {
    std::smatch block;
    ASSERT_TRUE(std::regex_search(page, block, std::regex(std::string("\n") + rule + " \\{([^}]*)\\}")))
        << rule;
    const std::string body = block[1].str();
    EXPECT_NE(body.find(std::string("height: var(") + variable + ");"), std::string::npos) << rule;
    EXPECT_NE(body.find(std::string("flex: 0 0 var(") + variable + ");"), std::string::npos) << rule;
  }
}

TEST(PageConstants, TheEmbeddedPagesAreTheFilesInPages) {
  EXPECT_EQ(as_text(kestrion::chrome_scheme::title_bar_page()), read_page("chrome.html"));
  EXPECT_EQ(as_text(kestrion::chrome_scheme::details_page()), read_page("mise-a-jour.html"));
  // The build writes the product's hosts and the framework's names into the script.
  std::string script = read_page("navigation.js");
  script = replaced(script, "__KESTRION_PRODUCT_DOMAIN__", kestrion::settings::PRODUCT_DOMAIN);
  script = replaced(script, "__KESTRION_AUTH_HOSTING_DOMAIN__", kestrion::settings::AUTH_HOSTING_DOMAIN);
  script = replaced(script, "__KESTRION_IDP_SIGNIN_HOST__", kestrion::settings::IDP_SIGNIN_HOST);
  script = replaced(script, "__FW_ASSET_SCHEME__", fw::ASSET_SCHEME);
  script = replaced(script, "__FW_SHELL_HOST__", fw::SHELL_HOST);
  EXPECT_EQ(kestrion::navigation::navigation_script(), script);
  // The start page, stored compressed, with its fallback origin written in.
  const auto start = kestrion::config::compiled_asset_table().get("/index.html");
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(*start, replaced(read_page("index.html"), "__KESTRION_PRODUCTION_URL__",
                             kestrion::settings::PRODUCTION_URL));
}

}  // namespace
