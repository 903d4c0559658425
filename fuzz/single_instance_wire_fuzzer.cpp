// The single-instance hand-over message, read as the running instance reads a connection:
// a 4-byte big-endian length, then that many bytes of JSON. Any bytes:
//  - a launch the reader accepts, encoded again, carries its own length in its header and
//    decodes to the same launch;
//  - encoding any launch made of the input's pieces and decoding it gives that launch back.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "fw/components/single_instance.h"
#include "single_instance_wire.h"

namespace {

namespace si = fw::single_instance;

void check_round_trip(const si::Launch& launch, std::string_view input) {
  const std::string frame = si::encode_message(launch);
  fuzz::check(frame.size() >= si::wire::HEADER_BYTES, "a frame is shorter than its header", input);
  const std::string_view body = std::string_view(frame).substr(si::wire::HEADER_BYTES);
  fuzz::check(si::wire::read_length(frame.data()) == body.size(), "a frame's header is not its length",
              input);
  const auto again = si::decode_message_body(body);
  fuzz::check(again && *again == launch, "a launch does not decode from its own frame", input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (size >= si::wire::HEADER_BYTES) {
    const std::uint32_t length = si::wire::read_length(input.data());
    const std::string_view rest = input.substr(si::wire::HEADER_BYTES);
    if (length <= si::MAX_MESSAGE_BYTES && length <= rest.size()) {
      if (const auto launch = si::decode_message_body(rest.substr(0, length)))
        check_round_trip(*launch, input);
    }
  }

  // Arguments split at NUL bytes, the last piece as the working directory.
  si::Launch made;
  std::size_t start = 0;
  for (std::size_t end; (end = input.find('\0', start)) != std::string_view::npos; start = end + 1) {
    made.args.emplace_back(input.substr(start, end - start));
  }
  made.cwd = std::string(input.substr(start));
  const std::string frame = si::encode_message(made);
  const auto decoded = si::decode_message_body(std::string_view(frame).substr(si::wire::HEADER_BYTES));
  fuzz::check(decoded.has_value(), "an encoded launch does not decode", input);
  // Bytes that are not UTF-8 come back as U+FFFD; everything else exactly.
  if (*decoded != made) {
    fuzz::check(frame.find("\xEF\xBF\xBD") != std::string::npos, "an encoded launch decodes to another",
                input);
  }
  return 0;
}
