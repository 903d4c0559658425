// The UTF-8 cases of WPT's percent-encoding.json: the query and the fragment of a special URL.
#include <gtest/gtest.h>

#include "weburl/url.h"
#include "wpt_judge.h"
#include "wpt_support.h"

namespace {

using nlohmann::json;

class PercentEncoding : public ::testing::TestWithParam<wpt::Case> {};

TEST_P(PercentEncoding, Utf8QueryAndFragment) {
  const json& e = GetParam().data;
  ASSERT_FALSE(e.contains("load_error")) << "cannot load " << e["load_error"];
  const std::string input = e.value("input", "");
  ASSERT_TRUE(e.contains("output") && e["output"].contains("utf-8"));
  const std::string want = e["output"]["utf-8"].get<std::string>();
  wpt::Mismatches m;
  const auto url = weburl::Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
  if (!url) {
    m.note("fails (" + url.error().message + ")");
  } else {
    m.expect("query", std::string(url->query().value_or("<null>")), want);
    m.expect("fragment", std::string(url->fragment().value_or("<null>")), want);
  }
  wpt::judge("percent-encoding", input, m);
}

INSTANTIATE_TEST_SUITE_P(Wpt, PercentEncoding,
                         ::testing::ValuesIn(wpt::load_cases("percent-encoding.json", "p")),
                         [](const auto& info) { return info.param.name; });

// Every listed expected failure must name an entry that exists, or the list goes stale.
TEST(ExpectedFailures, EveryEntryNamesACase) {
  for (const auto& listed : wpt::listed_failures()) {
    EXPECT_FALSE(listed.reason.empty()) << "no reason for " << wpt::show(listed.key);
    const char* file = listed.suite == "urltestdata"        ? "urltestdata.json"
                       : listed.suite == "toascii"          ? "toascii.json"
                       : listed.suite == "percent-encoding" ? "percent-encoding.json"
                                                            : nullptr;
    ASSERT_NE(file, nullptr) << "unknown suite " << wpt::show(listed.suite);
    bool found = false;
    for (const auto& c : wpt::load_cases(file, "x")) {
      std::string key = c.data.value("input", "");
      if (listed.suite == "urltestdata" && c.data.contains("base") && c.data["base"].is_string()) {
        key += " against " + c.data["base"].get<std::string>();
      }
      found = found || key == listed.key;
    }
    EXPECT_TRUE(found) << "expected-failures.txt names no existing case: " << wpt::show(listed.key);
  }
}

}  // namespace
