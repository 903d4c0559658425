/*
 * Converts between form-encoded text and a list of name/value pairs. Parsing splits on '&' and the
 * first '=', then decodes each side. Serializing escapes each side and joins pairs with '=' and
 * '&'.
 */
#include <string>

#include "percent.h"
#include "utf8.h"
#include "weburl/url.h"

namespace weburl {

namespace {

std::string decode_form_component(std::string_view s) {
  // '+' becomes a space before percent-decoding, so an escaped "%2B" still decodes to a literal
  // '+'.
  std::string plus_as_space(s);
  for (char& c : plus_as_space) {
    if (c == '+') c = ' ';
  }
  std::string bytes;
  bytes.reserve(plus_as_space.size());
  detail::append_percent_decoded(bytes, plus_as_space);
  if (detail::is_valid_utf8(bytes)) return bytes;
  std::string text;
  text.reserve(bytes.size() + 8);
  detail::append_utf8_with_replacement(text, bytes);
  return text;
}

void append_form_component(std::string& out, std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t space = s.find(' ', i);
    // Spaces become '+' between escaped runs, so "a b " gives "a", '+', "b", '+', and the loop
    // ends with i at the end.
    const std::string_view run = s.substr(i, space == std::string_view::npos ? space : space - i);
    detail::append_percent_encoded(out, run, EncodeSet::FormUrlencoded);
    if (space == std::string_view::npos) break;
    out.push_back('+');
    i = space + 1;
  }
}

}  // namespace

FormPairs form_urlencoded_parse(std::string_view input) {
  FormPairs pairs;
  std::size_t i = 0;
  // '<=' lets a final empty sequence, after a trailing '&' or for empty input, be read and
  // skipped, so "a&&b=" yields ("a","") and ("b","").
  while (i <= input.size()) {
    std::size_t amp = input.find('&', i);
    if (amp == std::string_view::npos) amp = input.size();
    const std::string_view sequence = input.substr(i, amp - i);
    i = amp + 1;
    if (sequence.empty()) continue;
    const std::size_t eq = sequence.find('=');
    const std::string_view name = sequence.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : sequence.substr(eq + 1);
    pairs.emplace_back(decode_form_component(name), decode_form_component(value));
  }
  return pairs;
}

std::string form_urlencoded_serialize(const FormPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least '=', so a pair with empty name and value still leaves out
    // non-empty and the next pair gets its '&'.
    if (!out.empty()) out.push_back('&');
    append_form_component(out, name);
    out.push_back('=');
    append_form_component(out, value);
  }
  return out;
}

}  // namespace weburl
