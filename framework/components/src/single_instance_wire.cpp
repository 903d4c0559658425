#include "single_instance_wire.h"

#include <limits>

#include "fw/components/single_instance.h"
#include "fw/support/json.h"

namespace fw::single_instance {

std::string encode_message(const Launch& launch) {
  Json args = Json::array();
  for (const auto& arg : launch.args) args.push_back(arg);
  Json message = Json::object();
  message["args"] = std::move(args);
  message["cwd"] = launch.cwd;
  const std::string body = to_compact_json(message);
  const auto length = static_cast<std::uint32_t>(
      std::min<std::size_t>(body.size(), std::numeric_limits<std::uint32_t>::max()));
  std::string frame;
  frame.reserve(wire::HEADER_BYTES + body.size());
  frame.push_back(static_cast<char>((length >> 24) & 0xff));
  frame.push_back(static_cast<char>((length >> 16) & 0xff));
  frame.push_back(static_cast<char>((length >> 8) & 0xff));
  frame.push_back(static_cast<char>(length & 0xff));
  frame += body;
  return frame;
}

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
  return launch;
}

}  // namespace fw::single_instance
