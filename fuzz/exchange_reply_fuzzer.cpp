// The code exchange's reply reader. Any bytes:
//  - an accepted reply is a strict JSON object whose `success` and `customToken` are what
//    the reader returns;
//  - a refused reply gets one of the reader's fixed messages, never a piece of the body
//    (a malformed reply can still carry a token, and the message is logged).
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "fw/support/json.h"
#include "handoff/exchange.h"

namespace {

constexpr std::string_view MESSAGES[] = {
    "membre en double",
    "JSON invalide",
    "objet JSON attendu",
    "`success` absent ou non booleen",
    "`customToken` ni texte ni null",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto reply = kestrion::handoff::read_exchange_response(input);
  if (!reply) {
    bool fixed = false;
    for (const auto message : MESSAGES) fixed = fixed || reply.error().message == message;
    fuzz::check(fixed, "a refused reply's message is not one of the fixed ones", input);
    return 0;
  }
  const auto json = fw::parse_json_strict(input);
  fuzz::check(json && json->is_object(), "a reply that is not a strict JSON object was accepted", input);
  const auto& success = (*json)["success"];
  fuzz::check(success.is_boolean() && success.get<bool>() == reply->success, "`success` is not the reply's",
              input);
  const auto token = json->find("customToken");
  if (token == json->end() || token->is_null()) {
    fuzz::check(!reply->custom_token, "a token came from a reply without one", input);
  } else {
    fuzz::check(token->is_string() && reply->custom_token == token->get<std::string>(),
                "the token is not the reply's `customToken`", input);
  }
  return 0;
}
