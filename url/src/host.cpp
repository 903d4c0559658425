/*
 * Turns the raw host text of a URL into its serialized form, appended to the caller's string, and
 * reports which kind of host it was. append_host picks the route. Bracketed text goes through
 * parse_ipv6 and append_ipv6, and hosts of non-special URLs are only checked and escaped as
 * opaque. Special hosts are lower-cased, or percent-decoded and passed to append_domain_to_ascii,
 * before finish_domain rewrites a domain ending in a numeric label as dotted IPv4. Failures come
 * back as HostType::None with a short message.
 */
#include "host.h"

#include <charconv>

#include "chars.h"
#include "idna.h"
#include "percent.h"

namespace weburl::detail {

namespace {

// An IPv4 part: decimal, octal with a leading 0, or hex after "0x". Values saturate past
// 2^32, which is out of range for every use anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) noexcept {
  // An empty part is invalid, but "0x" alone passes the prefix step and, with no digits left,
  // reads as 0.
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : s) {
    const int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    // Clamping at 2^32 keeps the next step below 2^32*16+15, far from overflow, and still fails
    // every range check in parse_ipv4.
    if (value > 0xFFFFFFFFull) value = 0x100000000ull;
  }
  return value;
}

bool all_digits(std::string_view s) noexcept {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

HostResult append_opaque_host(std::string& out, std::string_view input) {
  for (char c : input) {
    // Forbidden code points are checked first, so nothing is appended unless the whole input
    // passes.
    if (has(c, kForbiddenHost)) return {HostType::None, "forbidden host code point"};
  }
  if (input.empty()) return {HostType::Empty, nullptr};
  append_percent_encoded(out, input, EncodeSet::C0Control);
  return {HostType::Opaque, nullptr};
}

// A domain already in ASCII (in out from `start` on) may turn out to be an IPv4 address.
HostResult finish_domain(std::string& out, std::size_t start) {
  const std::string_view domain = std::string_view(out).substr(start);
  if (!ends_in_number(domain)) return {HostType::Domain, nullptr};
  const auto address = parse_ipv4(domain);
  if (!address) return {HostType::None, "invalid IPv4 address"};
  out.resize(start);
  append_ipv4(out, *address);
  return {HostType::IPv4, nullptr};
}

}  // namespace

bool ends_in_number(std::string_view domain) noexcept {
  // One trailing dot is ignored, so "1.2.3.4." still ends in "4". A lone "." does not end in a
  // number.
  if (!domain.empty() && domain.back() == '.') {
    if (domain.size() == 1) return false;
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && all_digits(last)) return true;
  if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
    for (char c : last.substr(2)) {
      if (!is_hex_digit(c)) return false;
    }
    return true;
  }
  return false;
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) noexcept {
  // Split on '.', allowing one trailing empty part.
  std::uint64_t numbers[4];
  std::size_t count = 0;
  // Only one trailing dot is dropped, and not from a lone "."; that input, like "1..2", then fails
  // on an empty part.
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::size_t begin = 0;
  while (true) {
    const std::size_t dot = input.find('.', begin);
    const std::string_view part = input.substr(begin, dot == std::string_view::npos ? dot : dot - begin);
    if (count == 4) return std::nullopt;
    const auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos) break;
    begin = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // The last part fills the bytes the others left. It must be below 2^(8*(5-count)): 2^32 for one
  // part, 2^16 for three, 2^8 for four.
  if (last >= (1ull << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t address = last;
  // Leading parts take the high bytes: "1.2.3" gives 1<<24 + 2<<16 + 3.
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) noexcept {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const std::size_t n = input.size();
  auto at = [&](std::size_t i) { return i < n ? input[i] : '\0'; };
  // A leading ':' must be part of "::". The first written piece is then index 1, with compress
  // also 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return std::nullopt;
    if (input[p] == ':') {
      if (compress >= 0) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && p < n && is_hex_digit(input[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      // The hex digits just read were really the first decimal number, so p steps back to reread
      // them. Two pieces must remain free, so piece may be at most 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < n) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (p < n && is_digit(input[p])) {
          const int number = input[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;  // no leading zeros
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress >= 0) {
    // Moves the pieces written after "::" to the end, last first. For "1::2", address[0]=1,
    // compress=2, address[2]=2 and piece=3, so one swap puts 2 in address[7] and leaves zeros
    // between.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

void append_ipv4(std::string& out, std::uint32_t address) {
  char buf[16];
  char* p = buf;
  for (int i = 3; i >= 0; --i) {
    p = std::to_chars(p, buf + sizeof buf, (address >> (8 * i)) & 0xFF).ptr;
    if (i > 0) *p++ = '.';
  }
  out.append(buf, static_cast<std::size_t>(p - buf));
}

void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  char buf[48];  // "[" + 8 groups of 4 + 7 colons + "]"
  char* p = buf;
  *p++ = '[';
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      *p++ = ':';
      // The run's first ':' normally follows the previous piece's ':' to form "::". At index 0
      // there is none, so both are written. The example above serializes as "[1:0:0:2::3]".
      if (i == 0) *p++ = ':';
      ignore0 = true;
      continue;
    }
    p = std::to_chars(p, buf + sizeof buf, address[i], 16).ptr;
    if (i != 7) *p++ = ':';
  }
  *p++ = ']';
  out.append(buf, static_cast<std::size_t>(p - buf));
}

HostResult append_host(std::string& out, std::string_view input, bool is_special) {
  if (!input.empty() && input[0] == '[') {
    if (input.size() < 2 || input.back() != ']') return {HostType::None, "unclosed IPv6 address"};
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return {HostType::None, "invalid IPv6 address"};
    append_ipv6(out, *address);
    return {HostType::IPv6, nullptr};
  }
  if (!is_special) return append_opaque_host(out, input);

  const std::size_t start = out.size();
  // Fast path: plain ASCII without escapes only needs lower-casing and the code point check.
  bool plain = true;
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '%') {
      plain = false;
      break;
    }
  }
  if (plain) {
    for (char c : input) {
      if (has(c, kForbiddenDomain)) {
        // Removes the lower-cased characters already appended, so out is as it was on entry.
        out.resize(start);
        return {HostType::None, "forbidden host code point"};
      }
      out.push_back(to_lower(c));
    }
    if (out.size() == start) return {HostType::None, "empty host"};
    return finish_domain(out, start);
  }
  std::string decoded;
  // Decoding comes first, so "%30x7f.1" reads as "0x7f.1" and can still become IPv4. Invalid UTF-8
  // left by decoding is refused by append_domain_to_ascii.
  append_percent_decoded(decoded, input);
  if (const char* err = append_domain_to_ascii(out, decoded, false)) {
    // append_domain_to_ascii may leave a partial result past start; it is cut off here.
    out.resize(start);
    return {HostType::None, err};
  }
  if (out.size() == start) return {HostType::None, "empty host"};
  return finish_domain(out, start);
}

}  // namespace weburl::detail
