// application/x-www-form-urlencoded. Any bytes:
//  - parsing, serializing and parsing again gives the same pairs;
//  - pairs made from the input (split at NUL bytes, valid UTF-8 only, as the reader gives)
//    serialize to a text that parses back to exactly those pairs.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "weburl/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto pairs = weburl::form_urlencoded_parse(input);
  const std::string text = weburl::form_urlencoded_serialize(pairs);
  fuzz::check(weburl::form_urlencoded_parse(text) == pairs, "parsed form data does not round-trip", input);
  fuzz::check(weburl::form_urlencoded_serialize(weburl::form_urlencoded_parse(text)) == text,
              "serialized form data is not stable", input);

  // The NUL-separated pieces are names and values in turn. Each goes through the reader
  // once (percent-encoded whole) so that it is valid UTF-8, as every name and value is.
  std::vector<std::string> pieces;
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    const auto read = weburl::form_urlencoded_parse(
        "x=" + weburl::percent_encode(input.substr(start, end - start), weburl::EncodeSet::Component));
    pieces.push_back(read.empty() ? std::string() : read.front().second);
    start = end + 1;
  }
  weburl::FormPairs made;
  for (std::size_t i = 0; i < pieces.size(); i += 2) {
    made.emplace_back(pieces[i], i + 1 < pieces.size() ? pieces[i + 1] : std::string());
  }
  fuzz::check(weburl::form_urlencoded_parse(weburl::form_urlencoded_serialize(made)) == made,
              "serialized pairs do not parse back", input);
  return 0;
}
