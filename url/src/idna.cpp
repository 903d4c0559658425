// Domain to ASCII. ASCII labels are handled here; other labels go through libidn2's UTS #46
// processing. libidn2 2.3.x is stricter than the options the URL Standard asks for in three
// ways, each worked around below without giving up a check the URL Standard makes:
//  - it always applies the hyphen rules (CheckHyphens=true) and the DNS label length limit;
//  - in non-transitional mode it also applies IDNA2008's table, which refuses symbols that
//    UTS #46 allows (U+2665 and the like).
// What remains different is libidn2's older Unicode data; see tests/data/wpt-url.
#include "idna.h"

#include <idn2.h>

#include <vector>

#include "chars.h"
#include "punycode.h"
#include "utf8.h"
#include "weburl/url.h"

namespace weburl::detail {

namespace {

// The piecewise route below and Punycode itself take time quadratic in a label's length. No
// label this long can ever be looked up (DNS stops at 63 octets), so refuse it rather than
// spend seconds on a hostile input.
constexpr std::size_t kMaxLongLabelBytes = 4096;

struct Mapped {
  int rc = IDN2_OK;
  std::string ascii;
};

Mapped run_idn2(std::string_view label_utf8, int flags) {
  Mapped m;
  const std::string z(label_utf8);  // libidn2 wants a NUL-terminated string
  char* result = nullptr;
  m.rc = idn2_to_ascii_8z(z.c_str(), &result, flags);
  if (m.rc == IDN2_OK && result != nullptr) m.ascii = result;
  idn2_free(result);
  return m;
}

bool is_table_error(int rc) {
  return rc == IDN2_DISALLOWED || rc == IDN2_CONTEXTO || rc == IDN2_CONTEXTO_NO_RULE || rc == IDN2_UNASSIGNED;
}

bool is_shape_error(int rc) {
  return rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND || rc == IDN2_TOO_BIG_LABEL ||
         rc == IDN2_TOO_BIG_DOMAIN || rc == IDN2_PUNYCODE_BIG_OUTPUT;
}

// Code points whose mapping differs between transitional and non-transitional processing.
bool has_deviation(const std::vector<char32_t>& cps) {
  for (char32_t c : cps) {
    if (c == 0xDF || c == 0x3C2 || c == 0x200C || c == 0x200D) return true;
  }
  return false;
}

// Blocks of right-to-left scripts and Arabic digits. A label with any of these keeps libidn2's
// full checking, which is the only place the Bidi rule is applied.
bool may_be_rtl(const std::vector<char32_t>& cps) {
  for (char32_t c : cps) {
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF)) {
      return true;
    }
  }
  return false;
}

std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> cps;
  decode_utf8(utf8, cps);  // callers pass valid UTF-8
  return cps;
}

// One libidn2 call, retried in transitional mode when only the IDNA2008 table objected and the
// piece has nothing that transitional processing would map differently or check less.
Mapped map_piece(std::string_view piece, int extra_flags) {
  Mapped m = run_idn2(piece, IDN2_NONTRANSITIONAL | extra_flags);
  if (m.rc == IDN2_OK || !is_table_error(m.rc)) return m;
  const auto cps = code_points(piece);
  if (has_deviation(cps) || may_be_rtl(cps)) return m;
  return run_idn2(piece, IDN2_TRANSITIONAL | extra_flags);
}

// Appends the code points of libidn2's ASCII answer for a piece of a label.
bool append_mapped(std::string_view ascii, std::vector<char32_t>& out) {
  if (ascii.find('.') != std::string_view::npos) return false;
  if (ascii.size() >= 4 && ascii.substr(0, 4) == "xn--") {
    auto decoded = punycode_decode(ascii.substr(4));
    if (!decoded) return false;
    out.insert(out.end(), decoded->begin(), decoded->end());
    return true;
  }
  for (char c : ascii) out.push_back(static_cast<unsigned char>(c));
  return true;
}

// Maps a label piece by piece, so that libidn2 never sees the label's hyphens nor its full
// length, then encodes the joined result. Each piece starts at an ASCII character (a starter
// that never composes with what precedes it), so mapping and normalising the pieces one by
// one gives the same code points as doing the whole label.
const char* map_in_pieces(std::string_view label, int extra_flags, std::string& out) {
  if (label.size() > kMaxLongLabelBytes) return "label too long";
  std::vector<char32_t> mapped;
  std::size_t i = 0;
  while (i < label.size()) {
    std::size_t end = i + 1;
    while (end < label.size() && static_cast<unsigned char>(label[end]) >= 0x80) ++end;
    std::string_view piece = label.substr(i, end - i);
    i = end;
    if (is_ascii(piece)) {
      mapped.push_back(static_cast<unsigned char>(to_lower(piece[0])));
      continue;
    }
    if (piece[0] == '-') {
      mapped.push_back('-');
      piece.remove_prefix(1);
    }
    const Mapped m = map_piece(piece, extra_flags);
    if (m.rc != IDN2_OK) return idn2_strerror(m.rc);
    if (!append_mapped(m.ascii, mapped)) return "invalid IDNA label";
  }
  bool ascii = true;
  for (char32_t c : mapped) ascii = ascii && c < 0x80;
  if (ascii) {
    for (char32_t c : mapped) out.push_back(static_cast<char>(c));
    return nullptr;
  }
  out.append("xn--");
  if (!punycode_encode(mapped, out)) return "label too long";
  return nullptr;
}

const char* append_unicode_label(std::string_view label, int extra_flags, std::string& out) {
  const Mapped m = map_piece(label, extra_flags);
  if (m.rc == IDN2_OK) {
    out.append(m.ascii);
    return nullptr;
  }
  if (is_shape_error(m.rc) && !may_be_rtl(code_points(label))) {
    return map_in_pieces(label, extra_flags, out);
  }
  return idn2_strerror(m.rc);
}

// An "xn--" label must decode to a label that is already in mapped, normalised form and passes
// every check; that is, converting the decoded label again gives the label back.
const char* append_ace_label(std::string_view label, int extra_flags, std::string& out) {
  std::string lower;
  lower.reserve(label.size());
  for (char c : label) lower.push_back(to_lower(c));
  const Mapped m = run_idn2(lower, IDN2_NONTRANSITIONAL | extra_flags);
  if (m.rc == IDN2_OK && m.ascii == lower) {
    out.append(lower);
    return nullptr;
  }
  if (lower.size() > kMaxLongLabelBytes) return "label too long";
  const auto decoded = punycode_decode(std::string_view(lower).substr(4));
  if (!decoded || decoded->empty()) return "invalid Punycode";
  std::string unicode;
  bool all_ascii = true;
  for (char32_t c : *decoded) {
    if (c < 0x80 && has(static_cast<char>(c), kForbiddenDomain)) return "forbidden host code point";
    all_ascii = all_ascii && c < 0x80;
    append_utf8(unicode, c);
  }
  if (all_ascii) return "invalid Punycode";
  std::string again;
  if (const char* err = append_unicode_label(unicode, extra_flags, again)) return err;
  if (again != lower) return "invalid Punycode";
  out.append(lower);
  return nullptr;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && to_lower(label[0]) == 'x' && to_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Length of the label separator at s[i]: '.', U+3002, U+FF0E or U+FF61 (which all map to '.').
std::size_t separator_length(std::string_view s, std::size_t i) {
  if (s[i] == '.') return 1;
  if (i + 2 < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x82) return 3;
    if (b0 == 0xEF && b1 == 0xBC && b2 == 0x8E) return 3;
    if (b0 == 0xEF && b1 == 0xBD && b2 == 0xA1) return 3;
  }
  return 0;
}

const char* verify_strict(std::string_view ascii) {
  std::string_view rest = ascii;
  if (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);  // the root label
  if (rest.empty() || rest.size() > 253) return "domain length out of range";
  std::size_t label_len = 0;
  for (char c : rest) {
    if (c == '.') {
      if (label_len == 0) return "empty label";
      label_len = 0;
      continue;
    }
    if (!(is_alpha(c) || is_digit(c) || c == '-')) return "character not allowed in a DNS name";
    if (++label_len > 63) return "label longer than 63";
  }
  return label_len == 0 ? "empty label" : nullptr;
}

}  // namespace

const char* append_domain_to_ascii(std::string& out, std::string_view domain, bool be_strict) {
  if (!is_valid_utf8(domain)) return "invalid UTF-8 in host";
  // libidn2 takes NUL-terminated input. Other forbidden ASCII code points are checked on the
  // result: normalisation can still turn them into something allowed ("<" + U+0338 is U+226E).
  if (domain.find('\0') != std::string_view::npos) return "forbidden host code point";
  const std::size_t start = out.size();
  if (!be_strict && is_ascii(domain)) {
    for (char c : domain) {
      if (has(c, kForbiddenDomain)) return "forbidden host code point";
      out.push_back(to_lower(c));
    }
    return nullptr;
  }
  const int extra_flags = be_strict ? IDN2_USE_STD3_ASCII_RULES : 0;
  std::size_t i = 0;
  std::size_t label_start = 0;
  while (true) {
    const std::size_t sep = i < domain.size() ? separator_length(domain, i) : 0;
    if (i < domain.size() && sep == 0) {
      ++i;
      continue;
    }
    const std::string_view label = domain.substr(label_start, i - label_start);
    const char* err = nullptr;
    if (!is_ascii(label)) {
      err = append_unicode_label(label, extra_flags, out);
    } else if (starts_with_ace_prefix(label)) {
      err = append_ace_label(label, extra_flags, out);
    } else {
      for (char c : label) out.push_back(to_lower(c));
    }
    if (err) return err;
    if (i >= domain.size()) break;
    out.push_back('.');
    i += sep;
    label_start = i;
  }
  const std::string_view result = std::string_view(out).substr(start);
  if (result.empty()) return "empty host";
  for (char c : result) {
    if (has(c, kForbiddenDomain)) return "forbidden host code point";
  }
  if (be_strict) return verify_strict(result);
  return nullptr;
}

}  // namespace weburl::detail

namespace weburl {

std::expected<std::string, ParseError> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::string out;
  if (const char* err = detail::append_domain_to_ascii(out, domain, be_strict)) {
    return std::unexpected(ParseError{err});
  }
  if (out.empty()) return std::unexpected(ParseError{"empty host"});
  return out;
}

}  // namespace weburl
