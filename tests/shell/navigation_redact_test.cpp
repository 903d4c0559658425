/*
 * Checks redact_url, which turns a URL into the text written to the log. The return link and the
 * exchange endpoint lose their query and fragment, and data: URLs lose everything after their
 * first parameter. Any other URL passes through unchanged, and the result is cut at a UTF-8
 * character boundary past MAX_LOGGED_URL_BYTES, with an ellipsis added.
 */
#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "navigation/redact.h"

namespace kestrion::navigation {
namespace {

TEST(RedactUrl, SecretsAndPageChosenBulkStayOutOfTheLog) {
  // The endpoint must match its exact path: the "-other" case keeps its query, so matching by
  // prefix alone is not enough.
  const std::string endpoint(settings::EXCHANGE_ENDPOINT);
  struct Case {
    std::string url;
    std::string logged;
  } cases[] = {
      {"kestrion://auth?code=C0DE&state=S7ATE", "kestrion://auth?…"},
      {"kestrion://auth?code=C0DE#state=S7ATE", "kestrion://auth?…#…"},
      {"KESTRION://auth#code=C0DE", "KESTRION://auth#…"},
      {"kestrion:auth?code=C0DE", "kestrion:auth?…"},
      {"kestrion://other/path", "kestrion://other/path"},
      {endpoint + "?code=C0DE", endpoint + "?…"},
      {endpoint + "#C0DE", endpoint + "#…"},
      {endpoint + "-other?x=1", endpoint + "-other?x=1"},  // another path keeps its query
      {"data:text/html;base64,PHNjcmlwdD4=", "data:text/html…"},
      {"data:,secret", "data:…"},
      {"data:image/png", "data:image/png"},
      {"https://example.org/a?b=1#c", "https://example.org/a?b=1#c"},
      {"mailto:a@example.org", "mailto:a@example.org"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_url(c.url), c.logged) << c.url;
}

TEST(RedactUrl, LongUrlsAreCutAtACharacterBoundary) {
  const std::string head = "https://example.org/";
  // exact is exactly MAX_LOGGED_URL_BYTES long and is kept whole; one more byte makes the cut and
  // adds the ellipsis.
  const std::string exact = head + std::string(MAX_LOGGED_URL_BYTES - head.size(), 'a');
  EXPECT_EQ(redact_url(exact), exact);
  EXPECT_EQ(redact_url(exact + "b"), exact + "…");
  // "é" is two bytes: a cut inside it drops the whole character.
  std::string accented = head + std::string(MAX_LOGGED_URL_BYTES - head.size() - 1, 'a') + "\xc3\xa9tail";
  EXPECT_EQ(redact_url(accented), head + std::string(MAX_LOGGED_URL_BYTES - head.size() - 1, 'a') + "…");
  // The redaction of the query still applies when the host alone is longer than the limit, and the
  // output stays within MAX bytes plus the ellipsis's bytes.
  const std::string huge_link = "kestrion://" + std::string(2000, 'h') + "?code=C0DE";
  const std::string logged = redact_url(huge_link);
  EXPECT_LE(logged.size(), MAX_LOGGED_URL_BYTES + std::string_view("…").size());
  EXPECT_EQ(logged.find("C0DE"), std::string::npos);
}

}  // namespace
}  // namespace kestrion::navigation
