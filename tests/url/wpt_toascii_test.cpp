// Every entry of WPT's toascii.json, through the host of an https URL as the WPT test does.
#include <gtest/gtest.h>

#include "weburl/url.h"
#include "wpt_judge.h"
#include "wpt_support.h"

namespace {

using nlohmann::json;

class ToAscii : public ::testing::TestWithParam<wpt::Case> {};

TEST_P(ToAscii, HostOfHttpsUrl) {
  const json& e = GetParam().data;
  ASSERT_FALSE(e.contains("load_error")) << "cannot load " << e["load_error"];
  const std::string input = e.value("input", "");
  wpt::Mismatches m;
  const auto url = weburl::Url::parse("https://" + input + "/x");
  if (e["output"].is_null()) {
    if (url) m.note("parses to " + wpt::show(url->href()) + " but must fail");
  } else if (!url) {
    m.note("fails (" + url.error().message + ")");
  } else {
    const std::string want = e["output"].get<std::string>();
    m.expect("host", std::string(url->host().value_or("")), want);
    m.expect("pathname", std::string(url->path()), "/x");
    m.expect("href", url->href(), "https://" + want + "/x");
  }
  wpt::judge("toascii", input, m);
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAscii, ::testing::ValuesIn(wpt::load_cases("toascii.json", "t")),
                         [](const auto& info) { return info.param.name; });

}  // namespace
