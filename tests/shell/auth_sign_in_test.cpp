#include <gtest/gtest.h>

#include <string>

#include "auth/sign_in.h"
#include "build_settings.h"
#include "fw/support/base64.h"
#include "fw/support/crypto.h"

namespace kestrion::auth {
namespace {

bool federated(const std::string& text) {
  auto url = weburl::Url::parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return url && is_federated_sign_in(*url);
}

TEST(IsFederatedSignIn, HandlerHostsPathsAndProviderHost) {
  const std::string hosting(settings::AUTH_HOSTING_DOMAIN);
  const std::string product(settings::PRODUCT_DOMAIN);
  const std::string provider(settings::IDP_SIGNIN_HOST);
  struct Case {
    std::string url;
    bool expected;
  } cases[] = {
      {"https://project." + hosting + "/__/auth/handler?apiKey=x", true},
      {"https://PROJECT." + hosting + "/__/auth/handlerX", true},  // a byte-wise prefix
      {"https://" + hosting + "/__/auth/handler", false},          // the bare hosting domain
      {"https://project." + hosting + "/other", false},
      {"https://" + product + "/__/auth/handler", true},
      {"https://app." + product + "/__/auth/handler", true},
      {"https://evil" + product + "/__/auth/handler", false},
      {"https://elsewhere.test/__/auth/handler", false},
      {"http://localhost:9099/emulator/auth/handler", true},
      {"http://127.0.0.1:9099/emulator/auth/handler?x", true},
      {"http://[::1]:9099/emulator/auth/handler", true},
      {"http://127.0.0.2:9099/emulator/auth/handler", false},
      {"http://localhost:9099/other", product == "localhost"},  // localhost is the demo product
      {"https://" + provider + "/o/oauth2/auth", true},
      {"http://" + provider + "/anything", true},  // any scheme and path
      {"https://" + provider + "./o", false},      // the trailing dot is another host text
      {"data:text/plain,hi", false},
  };
  for (const auto& c : cases) EXPECT_EQ(federated(c.url), c.expected) << c.url;
}

TEST(EncodeQueryValue, UnreservedKeptOthersEncodedInUpperCase) {
  EXPECT_EQ(encode_query_value("AZaz09-._~"), "AZaz09-._~");
  EXPECT_EQ(encode_query_value("a b"), "a%20b");
  EXPECT_EQ(encode_query_value("\xc3\xa9"), "%C3%A9");
  EXPECT_EQ(encode_query_value("a+b/c=&"), "a%2Bb%2Fc%3D%26");
}

TEST(PkcePair, VerifierAndS256Challenge) {
  auto [verifier, challenge] = pkce_pair();
  EXPECT_EQ(verifier.size(), 43u);
  EXPECT_EQ(challenge.size(), 43u);
  const auto digest = fw::sha256(std::span(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
  EXPECT_EQ(challenge, fw::base64url_encode(digest));
  EXPECT_EQ(encode_query_value(verifier), verifier);  // base64url never needs escaping
  EXPECT_NE(pkce_pair().first, verifier);
}

}  // namespace
}  // namespace kestrion::auth
