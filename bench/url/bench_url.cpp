// Parses one corpus with weburl::Url::parse and with curl_url (set the URL, get it back
// serialized) and prints nanoseconds per URL and the ratio weburl/curl.
//   bench_url [--quick]
// The corpus is every input of WPT's urltestdata.json that both parsers accept on its own
// (no base), plus a list of URLs of the kinds the shell handles.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "weburl/url.h"

namespace {

const char* const kAppUrls[] = {
    "https://app.kestrion.example",
    "https://app.kestrion.example/",
    "https://app.kestrion.example/projects/1234/boards?view=kanban&sort=-updated#card-77",
    "https://app.kestrion.example/settings/profile",
    "https://app.kestrion.example/search?q=quarterly%20report&page=2",
    "https://api.kestrion.example/exchangeNativeSession",
    "https://downloads.kestrion.example/updater.json",
    "https://downloads.kestrion.example/releases/1.1.0/Kestrion_1.1.0_amd64.AppImage.tar.gz",
    "https://accounts.idp.example/o/oauth2/v2/auth?client_id=1234-abcd.apps.idp.example"
    "&redirect_uri=kestrion%3A%2F%2Fauth%2Fcallback&response_type=code&scope=openid%20email%20profile"
    "&state=Zm9vYmFyYmF6&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method="
    "S256",
    "kestrion://auth/callback?code=4%2F0AX4XfWhq8uVn&state=Zm9vYmFyYmF6",
    "kestrion-chrome://localhost/",
    "kestrion-chrome://localhost/mise-a-jour",
    "https://pay.example/checkout/cs_live_a1B2c3D4e5F6g7H8?locale=fr",
    "https://js.pay.example/v3/",
    "https://video.example/embed/dQw4w9WgXcQ?autoplay=1&rel=0",
    "https://fonts.example/css2?family=Inter:wght@400;500;600&display=swap",
    "https://fontfiles.example/s/inter/v12/UcCO3FwrK3iLTeHuS_fvQtMwCp50KnMw2boKoduKmMEVuLyfAZ9hiA.woff2",
    "https://insights.web-analytics.example/api/collect",
    "https://errors.example/api/42/envelope/?sentry_key=abc&sentry_version=7",
    "wss://realtime-db.example/.ws?v=5&ns=kestrion-prod",
    "mailto:support@kestrion.example?subject=Help%20needed",
    "tel:+33123456789",
    "http://localhost:47443/",
    "https://localhost:47443/index.html",
    "http://127.0.0.1:8080/health",
    "http://[::1]:8080/x",
    "https://www.example.com/a/b/../c/./d.html",
    "HTTPS://WWW.EXAMPLE.COM:443/Mixed/Case?Q=1",
    "https://user:pass@secure.example.com:8443/path",
    "https://b\xC3\xBC"
    "cher.example/",
    "file:///home/user/Documents/report.pdf",
    "about:blank",
    "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==",
};

struct Corpus {
  std::vector<std::string> wpt;
  std::vector<std::string> app;
};

bool curl_accepts(CURLU* h, const std::string& s) {
  if (curl_url_set(h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
  char* out = nullptr;
  const bool ok = curl_url_get(h, CURLUPART_URL, &out, 0) == CURLUE_OK;
  curl_free(out);
  return ok;
}

bool both_accept(CURLU* h, const std::string& s) {
  // curl reads C strings: an embedded NUL would make it parse something else.
  return s.find('\0') == std::string::npos && weburl::Url::parse(s).has_value() && curl_accepts(h, s);
}

Corpus load_corpus(CURLU* h) {
  Corpus c;
  std::ifstream in(WPT_URLTESTDATA);
  std::stringstream text;
  text << in.rdbuf();
  const auto all = nlohmann::json::parse(text.str(), nullptr, false);
  if (all.is_array()) {
    for (const auto& e : all) {
      if (!e.is_object() || !e.contains("input") || !e["input"].is_string()) continue;
      const std::string input = e["input"].get<std::string>();
      if (both_accept(h, input)) c.wpt.push_back(input);
    }
  } else {
    std::fprintf(stderr, "bench_url: cannot read %s; using the app URLs only\n", WPT_URLTESTDATA);
  }
  for (const char* u : kAppUrls) {
    if (both_accept(h, u)) c.app.push_back(u);
  }
  return c;
}

using Clock = std::chrono::steady_clock;

// Best time per URL over `rounds` rounds of `reps` passes.
template <class F>
double best_ns_per_url(const std::vector<std::string>& urls, int rounds, int reps, F&& parse_one) {
  double best = 1e300;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    for (int k = 0; k < reps; ++k) {
      for (const auto& u : urls) parse_one(u);
    }
    const std::chrono::duration<double, std::nano> dt = Clock::now() - t0;
    best = std::min(best, dt.count() / (static_cast<double>(reps) * static_cast<double>(urls.size())));
  }
  return best;
}

std::size_t g_sink = 0;  // keeps the work observable

struct Result {
  double weburl_ns, curl_ns;
};

Result measure(CURLU* h, const std::vector<std::string>& urls, int rounds, int reps) {
  auto weburl_one = [](const std::string& s) {
    const auto url = weburl::Url::parse(s);
    g_sink += url ? url->href().size() : 1;
  };
  auto curl_one = [h](const std::string& s) {
    char* out = nullptr;
    if (curl_url_set(h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
        curl_url_get(h, CURLUPART_URL, &out, 0) == CURLUE_OK) {
      g_sink += std::strlen(out);
    }
    curl_free(out);
  };
  // Warm up both, then alternate so that neither gets a quieter machine.
  best_ns_per_url(urls, 1, 1, weburl_one);
  best_ns_per_url(urls, 1, 1, curl_one);
  Result r{1e300, 1e300};
  for (int i = 0; i < rounds; ++i) {
    r.weburl_ns = std::min(r.weburl_ns, best_ns_per_url(urls, 1, reps, weburl_one));
    r.curl_ns = std::min(r.curl_ns, best_ns_per_url(urls, 1, reps, curl_one));
  }
  return r;
}

void report(const char* name, std::size_t count, const Result& r) {
  std::printf("%-22s %5zu URLs   weburl %8.1f ns/URL   curl_url %8.1f ns/URL   ratio weburl/curl %.2f\n",
              name, count, r.weburl_ns, r.curl_ns, r.weburl_ns / r.curl_ns);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  CURLU* h = curl_url();
  if (h == nullptr) {
    std::fprintf(stderr, "bench_url: curl_url() failed\n");
    return 1;
  }
  const Corpus c = load_corpus(h);
  std::vector<std::string> all = c.wpt;
  all.insert(all.end(), c.app.begin(), c.app.end());

  const int rounds = quick ? 3 : 9;
  const int reps = quick ? 20 : 200;
  std::printf("bench_url: best of %d rounds of %d passes; curl_url reuses one handle (its fastest use)\n",
              rounds, reps);
  report("urltestdata inputs", c.wpt.size(), measure(h, c.wpt, rounds, reps));
  report("app URLs", c.app.size(), measure(h, c.app, rounds, reps * 10));
  const Result r = measure(h, all, rounds, reps);
  report("all", all.size(), r);
  // The parser is meant to stay at least four times as fast as curl's.
  constexpr double TARGET_RATIO = 0.25;
  const double ratio = r.weburl_ns / r.curl_ns;
  std::printf("ratio weburl/curl_url: %.2f, %.1f times as fast (target: at most %.2f)%s\n", ratio,
              1.0 / ratio, TARGET_RATIO, ratio <= TARGET_RATIO ? "" : "  BELOW THE TARGET");
  curl_url_cleanup(h);
  return g_sink == 0 ? 1 : 0;
}
