/*
 * Builds and reads the JSON message one launch hands to a running instance: an object with the
 * launch's arguments, its working directory and an optional activation token. fit_to_message keeps
 * only the leading arguments whose compact JSON fits a byte limit. encode_message puts a four-byte
 * big-endian length in front of the body, in the layout wire::read_length reads.
 * decode_message_body checks a received body member by member.
 */
#include "single_instance_wire.h"

#include <algorithm>
#include <limits>

#include "fw/components/single_instance.h"
#include "fw/support/json.h"

namespace fw::single_instance {

namespace {

// Serialises only the first arg_count arguments, so fit_to_message can measure the message with
// none of them; arg_count must not exceed launch.args.size(). An empty token is left out of the
// message.
Json message_of(const Launch& launch, std::size_t arg_count) {
  Json args = Json::array();
  for (std::size_t i = 0; i < arg_count; ++i) args.push_back(launch.args[i]);
  Json message = Json::object();
  message["args"] = std::move(args);
  message["cwd"] = launch.cwd;
  if (!launch.activation_token.empty()) message["activation_token"] = launch.activation_token;
  return message;
}

}  // namespace

bool usable_activation_token(std::string_view token) {
  if (token.empty() || token.size() > MAX_ACTIVATION_TOKEN_BYTES) return false;
  // Each byte must lie strictly between space and DEL, so blanks, control bytes and bytes with the
  // high bit set are all refused, whether char is signed or not.
  return std::ranges::all_of(token, [](char c) { return c > ' ' && c < 0x7f; });
}

FittedLaunch fit_to_message(Launch launch, std::size_t max_body_bytes) {
  // Each argument adds its JSON text and, after the first, a comma; the rest of the
  // message does not change with the number of arguments.
  std::size_t size = to_compact_json(message_of(launch, 0)).size();
  std::size_t fitting = 0;
  for (; fitting < launch.args.size(); ++fitting) {
    // The base size already includes the empty "args" array, so each argument adds only its quoted
    // text plus a comma. With a base of 30 bytes and a limit of 40, "ab" adds 4 (total 34) and
    // "cd" adds 5 (total 39). A third argument "e" would add 4 and reach 43, so it is dropped.
    // Fitting stops at the first argument that does not fit, and every later argument is dropped
    // too.
    const std::size_t added = to_compact_json(Json(launch.args[fitting])).size() + (fitting > 0 ? 1 : 0);
    if (size + added > max_body_bytes) break;
    size += added;
  }
  FittedLaunch fitted;
  fitted.dropped_args = launch.args.size() - fitting;
  launch.args.resize(fitting);
  fitted.launch = std::move(launch);
  return fitted;
}

std::string encode_message(const Launch& launch) {
  const std::string body = to_compact_json(message_of(launch, launch.args.size()));
  const auto length = static_cast<std::uint32_t>(
      std::min<std::size_t>(body.size(), std::numeric_limits<std::uint32_t>::max()));
  std::string frame;
  frame.reserve(wire::HEADER_BYTES + body.size());
  // The length is written most significant byte first: a 300-byte body gets the header 00 00 01
  // 2C.
  frame.push_back(static_cast<char>((length >> 24) & 0xff));
  frame.push_back(static_cast<char>((length >> 16) & 0xff));
  frame.push_back(static_cast<char>((length >> 8) & 0xff));
  frame.push_back(static_cast<char>(length & 0xff));
  frame += body;
  return frame;
}

// Fails on text that is not JSON, on a value that is not an object, and on a missing or mistyped
// args or cwd. It also fails on any argument that is not a string. Unknown members are ignored.
Result<Launch> decode_message_body(std::string_view body) {
  auto parsed = parse_json_strict(body);
  if (!parsed) return fw::error("hand-over message is not JSON: {}", parsed.error().message);
  const Json& message = *parsed;
  if (!message.is_object()) return fw::error("hand-over message is not an object");
  const auto args = message.find("args");
  const auto cwd = message.find("cwd");
  if (args == message.end() || !args->is_array()) return fw::error("hand-over message has no argument list");
  if (cwd == message.end() || !cwd->is_string())
    return fw::error("hand-over message has no working directory");
  Launch launch;
  launch.args.reserve(args->size());
  for (const auto& arg : *args) {
    if (!arg.is_string()) return fw::error("hand-over message has an argument that is not a string");
    launch.args.push_back(arg.get<std::string>());
  }
  launch.cwd = cwd->get<std::string>();
  // Written by newer launches only; a token that is not fit to pass on is dropped.
  if (const auto token = message.find("activation_token"); token != message.end() && token->is_string()) {
    // A token that is not a string or not usable is dropped without failing the message. get_ref
    // checks it without copying, and the copy is made only once it is accepted.
    if (usable_activation_token(token->get_ref<const std::string&>()))
      launch.activation_token = token->get<std::string>();
  }
  return launch;
}

}  // namespace fw::single_instance
