// The basic URL parser of the URL Standard (without state override).
//
// The parser writes the serialized URL front to back into href_ while it reads the input, and
// records where each component starts and ends. Components always appear in the same order in
// the input and in the output, so nothing is built twice; the only edits behind the write
// position are removing path segments for ".." and the "/." that keeps a host-less path that
// starts with "//" from reading as an authority.
#include <charconv>
#include <limits>

#include "chars.h"
#include "host.h"
#include "percent.h"
#include "scheme.h"
#include "weburl/url.h"

namespace weburl {

using namespace detail;

namespace {

constexpr int kEof = -1;

std::uint32_t u32(std::size_t n) {
  return static_cast<std::uint32_t>(n);
}

// Two code points: an ASCII letter, then ':' or '|'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_dot_escape(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] == 'e' || s[2] == 'E');
}

bool is_single_dot(std::string_view s) {
  return s == "." || is_dot_escape(s);
}

bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_dot_escape(s.substr(1))) || (is_dot_escape(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_dot_escape(s.substr(0, 3)) && is_dot_escape(s.substr(3));
    default:
      return false;
  }
}

}  // namespace

// The parser itself; the name is the one Url befriends.
struct UrlBuilderAccess {
  UrlBuilderAccess(std::string_view input, const Url* base) : base_(base) { preprocess(input); }

  std::expected<Url, ParseError> run();

 private:
  enum class State {
    SchemeStart,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
    Done
  };
  // How much of the base URL a relative reference keeps.
  enum class Keep { Scheme, Authority, Path, Query };

  std::string_view in_;
  std::string cleaned_;  // the input without tabs and newlines, when it had any
  const Url* base_;
  Url url_;
  std::size_t p_ = 0;
  const char* error_ = nullptr;
  bool path_ended_ = false;

  std::string& out() { return url_.href_; }
  bool special() const { return url_.scheme_kind_ != kNotSpecial; }
  int c() const { return p_ < in_.size() ? static_cast<unsigned char>(in_[p_]) : kEof; }
  int next() const { return p_ + 1 < in_.size() ? static_cast<unsigned char>(in_[p_ + 1]) : kEof; }
  bool is_slash(int ch) const { return ch == '/' || (ch == '\\' && special()); }
  std::string_view rest() const { return in_.substr(p_); }

  State fail(const char* message) {
    error_ = message;
    return State::Done;
  }

  void preprocess(std::string_view input);
  void keep_base(Keep keep);
  void begin_authority();
  void set_empty_host();
  void end_path();
  void begin_query();
  void begin_fragment();
  void shorten_path();
  bool finish();

  State scheme_start();
  State no_scheme();
  State special_relative_or_authority();
  State path_or_authority();
  State relative();
  State relative_slash();
  State special_authority_slashes();
  State special_authority_ignore_slashes();
  State authority();
  State port();
  State file();
  State file_slash();
  State file_host();
  State path_start();
  State path();
  State opaque_path();
  State query();
  State fragment();
};

void UrlBuilderAccess::preprocess(std::string_view input) {
  // Leading and trailing C0 controls and spaces go, then every tab and newline.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  in_ = input.substr(b, e - b);
  for (std::size_t i = 0; i < in_.size(); ++i) {
    if (!has(in_[i], kTabOrNewline)) continue;
    cleaned_.reserve(in_.size());
    cleaned_.append(in_.substr(0, i));
    for (std::size_t j = i + 1; j < in_.size(); ++j) {
      if (!has(in_[j], kTabOrNewline)) cleaned_.push_back(in_[j]);
    }
    in_ = cleaned_;
    break;
  }
}

// Replaces what was written so far with the leading components of the base URL.
void UrlBuilderAccess::keep_base(Keep keep) {
  const Url& b = *base_;
  std::string& o = out();
  o.assign(b.href_, 0, b.scheme_end_ + 1);
  url_.scheme_end_ = b.scheme_end_;
  url_.scheme_kind_ = b.scheme_kind_;
  url_.has_host_ = false;
  url_.host_type_ = HostType::None;
  url_.port_.reset();
  url_.has_query_ = false;
  url_.opaque_path_ = false;
  path_ended_ = false;
  if (keep == Keep::Scheme) return;
  if (b.has_host_) {
    // "//", credentials, host and port sit between the scheme and the path.
    o.append(b.href_, b.scheme_end_ + 1, b.path_begin_ - (b.scheme_end_ + 1));
    url_.username_begin_ = b.username_begin_;
    url_.username_end_ = b.username_end_;
    url_.password_begin_ = b.password_begin_;
    url_.password_end_ = b.password_end_;
    url_.host_begin_ = b.host_begin_;
    url_.host_end_ = b.host_end_;
    url_.has_host_ = true;
    url_.host_type_ = b.host_type_;
    url_.port_ = b.port_;
  }
  if (keep == Keep::Authority) return;
  url_.path_begin_ = u32(o.size());
  o.append(b.path());  // without the "/." that finish() puts back when still needed
  url_.opaque_path_ = b.opaque_path_;
  if (keep == Keep::Path) return;
  end_path();
  if (b.has_query_) {
    o.push_back('?');
    url_.query_begin_ = u32(o.size());
    o.append(*b.query());
    url_.has_query_ = true;
  }
}

void UrlBuilderAccess::begin_authority() {
  out().append("//");
  const auto at = u32(out().size());
  url_.username_begin_ = url_.username_end_ = at;
  url_.password_begin_ = url_.password_end_ = at;
  url_.host_begin_ = url_.host_end_ = at;
  url_.has_host_ = true;
}

void UrlBuilderAccess::set_empty_host() {
  begin_authority();
  url_.host_type_ = HostType::Empty;
}

void UrlBuilderAccess::end_path() {
  if (path_ended_) return;
  url_.path_end_ = u32(out().size());
  path_ended_ = true;
}

void UrlBuilderAccess::begin_query() {
  end_path();
  out().push_back('?');
  url_.query_begin_ = u32(out().size());
  url_.has_query_ = true;
}

void UrlBuilderAccess::begin_fragment() {
  end_path();
  out().push_back('#');
  url_.fragment_begin_ = u32(out().size());
  url_.has_fragment_ = true;
}

// Drops the last path segment, except a lone drive letter of a file URL.
void UrlBuilderAccess::shorten_path() {
  std::string& o = out();
  const std::size_t pb = url_.path_begin_;
  if (url_.scheme_kind_ == kFile && o.size() - pb == 3 && o[pb] == '/' && is_alpha(o[pb + 1]) &&
      o[pb + 2] == ':') {
    return;
  }
  const std::size_t last = o.rfind('/');
  if (last != std::string::npos && last >= pb) o.resize(last);
}

bool UrlBuilderAccess::finish() {
  end_path();
  std::string& o = out();
  if (!url_.has_host_) {
    const std::uint32_t at = url_.scheme_end_ + 1;
    url_.username_begin_ = url_.username_end_ = url_.password_begin_ = url_.password_end_ = at;
    url_.host_begin_ = url_.host_end_ = at;
    url_.host_type_ = HostType::None;
    // A path like "//x" right after the scheme would read back as a host: write "/." first.
    if (!url_.opaque_path_ && url_.path_end_ - url_.path_begin_ >= 2 && o[url_.path_begin_] == '/' &&
        o[url_.path_begin_ + 1] == '/') {
      o.insert(url_.path_begin_, "/.");
      url_.path_begin_ += 2;
      url_.path_end_ += 2;
      url_.query_begin_ += 2;
      url_.fragment_begin_ += 2;
    }
  }
  if (o.size() > std::numeric_limits<std::uint32_t>::max()) {
    error_ = "URL too long";
    return false;
  }
  return true;
}

std::expected<Url, ParseError> UrlBuilderAccess::run() {
  if (in_.size() > (std::size_t{1} << 30)) return std::unexpected(ParseError{"URL too long"});
  out().reserve(in_.size() + (base_ ? base_->href_.size() : 0) + 8);
  State st = State::SchemeStart;
  while (st != State::Done) {
    switch (st) {
      case State::SchemeStart:
        st = scheme_start();
        break;
      case State::NoScheme:
        st = no_scheme();
        break;
      case State::SpecialRelativeOrAuthority:
        st = special_relative_or_authority();
        break;
      case State::PathOrAuthority:
        st = path_or_authority();
        break;
      case State::Relative:
        st = relative();
        break;
      case State::RelativeSlash:
        st = relative_slash();
        break;
      case State::SpecialAuthoritySlashes:
        st = special_authority_slashes();
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        st = special_authority_ignore_slashes();
        break;
      case State::Authority:
        st = authority();
        break;
      case State::Port:
        st = port();
        break;
      case State::File:
        st = file();
        break;
      case State::FileSlash:
        st = file_slash();
        break;
      case State::FileHost:
        st = file_host();
        break;
      case State::PathStart:
        st = path_start();
        break;
      case State::Path:
        st = path();
        break;
      case State::OpaquePath:
        st = opaque_path();
        break;
      case State::Query:
        st = query();
        break;
      case State::Fragment:
        st = fragment();
        break;
      case State::Done:
        break;
    }
  }
  if (error_ == nullptr) finish();
  if (error_ != nullptr) return std::unexpected(ParseError{error_});
  return std::move(url_);
}

// A scheme is an ASCII letter followed by letters, digits, '+', '-' or '.', ending in ':'.
// Without one the whole input is read again as a reference relative to the base.
UrlBuilderAccess::State UrlBuilderAccess::scheme_start() {
  const std::size_t n = in_.size();
  if (n > 0 && is_alpha(in_[0])) {
    std::size_t j = 1;
    while (j < n && has(in_[j], kSchemeChar)) ++j;
    if (j < n && in_[j] == ':') {
      std::string& o = out();
      for (std::size_t i = 0; i < j; ++i) o.push_back(to_lower(in_[i]));
      url_.scheme_end_ = u32(j);
      url_.scheme_kind_ = classify_scheme(o);
      o.push_back(':');
      p_ = j + 1;
      if (url_.scheme_kind_ == kFile) return State::File;
      if (special()) {
        if (base_ != nullptr && base_->scheme_kind_ == url_.scheme_kind_) {
          return State::SpecialRelativeOrAuthority;
        }
        return State::SpecialAuthoritySlashes;
      }
      if (c() == '/') {
        ++p_;
        return State::PathOrAuthority;
      }
      return State::OpaquePath;
    }
  }
  p_ = 0;
  return State::NoScheme;
}

// No scheme: only a base can give one. A base with an opaque path takes nothing but a fragment.
UrlBuilderAccess::State UrlBuilderAccess::no_scheme() {
  if (base_ == nullptr) return fail("relative URL without a base");
  if (base_->opaque_path_) {
    if (c() != '#') return fail("relative URL with a base that cannot have one");
    keep_base(Keep::Query);
    ++p_;
    begin_fragment();
    return State::Fragment;
  }
  return base_->scheme_kind_ == kFile ? State::File : State::Relative;
}

// "http:" with an http base: "//" starts an authority, anything else is relative to the base.
UrlBuilderAccess::State UrlBuilderAccess::special_relative_or_authority() {
  if (c() == '/' && next() == '/') {
    p_ += 2;
    return State::SpecialAuthorityIgnoreSlashes;
  }
  return State::Relative;
}

UrlBuilderAccess::State UrlBuilderAccess::path_or_authority() {
  if (c() == '/') {
    ++p_;
    return State::Authority;
  }
  url_.path_begin_ = u32(out().size());
  return State::Path;
}

// A relative reference takes the base's scheme, and more of the base the less it says itself.
UrlBuilderAccess::State UrlBuilderAccess::relative() {
  const int ch = c();
  const bool base_special = base_->scheme_kind_ != kNotSpecial;
  if (ch == '/' || (base_special && ch == '\\')) {
    keep_base(Keep::Scheme);
    ++p_;
    return State::RelativeSlash;
  }
  if (ch == '?') {
    keep_base(Keep::Path);
    ++p_;
    begin_query();
    return State::Query;
  }
  if (ch == '#') {
    keep_base(Keep::Query);
    ++p_;
    begin_fragment();
    return State::Fragment;
  }
  if (ch != kEof) {
    keep_base(Keep::Path);
    shorten_path();
    return State::Path;
  }
  keep_base(Keep::Query);
  return State::Done;
}

// After one slash: a second starts an authority; otherwise the path is absolute on the base's host.
UrlBuilderAccess::State UrlBuilderAccess::relative_slash() {
  const int ch = c();
  if (special() && (ch == '/' || ch == '\\')) {
    ++p_;
    return State::SpecialAuthorityIgnoreSlashes;
  }
  if (ch == '/') {
    ++p_;
    return State::Authority;
  }
  keep_base(Keep::Authority);
  url_.path_begin_ = u32(out().size());
  return State::Path;
}

UrlBuilderAccess::State UrlBuilderAccess::special_authority_slashes() {
  if (c() == '/' && next() == '/') p_ += 2;
  return State::SpecialAuthorityIgnoreSlashes;
}

// Special URLs accept any number of slashes and backslashes before the authority.
UrlBuilderAccess::State UrlBuilderAccess::special_authority_ignore_slashes() {
  while (c() == '/' || c() == '\\') ++p_;
  return State::Authority;
}

// The authority runs to the first '/', '?', '#' (or '\' for special URLs). Everything before its
// last '@' is userinfo, split into username and password at the first ':'; the rest is host and
// port, split at the first ':' outside brackets.
UrlBuilderAccess::State UrlBuilderAccess::authority() {
  const std::size_t n = in_.size();
  std::size_t end = p_;
  while (end < n &&
         !(in_[end] == '/' || in_[end] == '?' || in_[end] == '#' || (in_[end] == '\\' && special()))) {
    ++end;
  }
  begin_authority();
  std::string& o = out();
  const std::size_t at = in_.substr(p_, end - p_).rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = in_.substr(p_, at);
    const std::size_t colon = userinfo.find(':');
    append_percent_encoded(o, userinfo.substr(0, colon), EncodeSet::Userinfo);
    url_.username_end_ = url_.password_begin_ = url_.password_end_ = u32(o.size());
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      o.push_back(':');
      url_.password_begin_ = u32(o.size());
      append_percent_encoded(o, userinfo.substr(colon + 1), EncodeSet::Userinfo);
      url_.password_end_ = u32(o.size());
    }
    if (url_.password_end_ > url_.username_begin_) o.push_back('@');
    p_ += at + 1;
    if (p_ == end) return fail("credentials without a host");
  }

  // Host: up to ':' (outside brackets) or the end of the authority.
  std::size_t q = p_;
  bool inside_brackets = false;
  while (q < end && !(in_[q] == ':' && !inside_brackets)) {
    if (in_[q] == '[') inside_brackets = true;
    if (in_[q] == ']') inside_brackets = false;
    ++q;
  }
  const std::string_view host_text = in_.substr(p_, q - p_);
  const bool port_follows = q < end;
  if (host_text.empty() && (port_follows || special())) return fail("missing host");
  url_.host_begin_ = u32(o.size());
  const HostResult host = append_host(o, host_text, special());
  if (host.error != nullptr) return fail(host.error);
  url_.host_type_ = host.type;
  url_.host_end_ = u32(o.size());
  p_ = port_follows ? q + 1 : q;
  return port_follows ? State::Port : State::PathStart;
}

// Digits up to the end of the authority; a default port is not written.
UrlBuilderAccess::State UrlBuilderAccess::port() {
  const std::size_t n = in_.size();
  std::size_t q = p_;
  std::uint32_t value = 0;
  while (q < n && is_digit(in_[q])) {
    value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(in_[q] - '0'), 100000);
    ++q;
  }
  if (q < n && !(in_[q] == '/' || in_[q] == '?' || in_[q] == '#' || (in_[q] == '\\' && special()))) {
    return fail("invalid port");
  }
  if (q > p_) {
    if (value > 65535) return fail("port out of range");
    const auto port = static_cast<std::uint16_t>(value);
    if (default_port_of(static_cast<SchemeKind>(url_.scheme_kind_)) != port) {
      char buf[8];
      const auto end = std::to_chars(buf, buf + sizeof buf, port).ptr;
      out().push_back(':');
      out().append(buf, end);
      url_.port_ = port;
    }
  }
  p_ = q;
  return State::PathStart;
}

// file: URLs always have a host, empty by default. Without slashes, a file base lends its host,
// path and query the way any relative reference would.
UrlBuilderAccess::State UrlBuilderAccess::file() {
  if (out().empty()) {
    out() = "file:";
    url_.scheme_end_ = 4;
    url_.scheme_kind_ = kFile;
  }
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    ++p_;
    return State::FileSlash;
  }
  if (base_ != nullptr && base_->scheme_kind_ == kFile) {
    if (ch == '?') {
      keep_base(Keep::Path);
      ++p_;
      begin_query();
      return State::Query;
    }
    if (ch == '#') {
      keep_base(Keep::Query);
      ++p_;
      begin_fragment();
      return State::Fragment;
    }
    if (ch != kEof) {
      keep_base(Keep::Path);
      if (starts_with_windows_drive_letter(rest())) {
        out().resize(url_.path_begin_);  // a drive letter starts the path afresh
      } else {
        shorten_path();
      }
      return State::Path;
    }
    keep_base(Keep::Query);
    return State::Done;
  }
  set_empty_host();
  url_.path_begin_ = u32(out().size());
  return State::Path;
}

// "file:/x": one slash. The base's host stays, and so does its drive letter unless x has one.
UrlBuilderAccess::State UrlBuilderAccess::file_slash() {
  const int ch = c();
  if (ch == '/' || ch == '\\') {
    ++p_;
    return State::FileHost;
  }
  if (base_ != nullptr && base_->scheme_kind_ == kFile) {
    keep_base(Keep::Authority);
    url_.path_begin_ = u32(out().size());
    const std::string_view bp = base_->path();
    if (!starts_with_windows_drive_letter(rest()) && bp.size() >= 3 && bp[0] == '/' && is_alpha(bp[1]) &&
        bp[2] == ':' && (bp.size() == 3 || bp[3] == '/')) {
      out().append(bp.substr(0, 3));
    }
    return State::Path;
  }
  set_empty_host();
  url_.path_begin_ = u32(out().size());
  return State::Path;
}

// "file://host/": the host ends at the first '/', '\', '?' or '#'. A drive letter there is the
// first path segment instead, and "localhost" means the empty host.
UrlBuilderAccess::State UrlBuilderAccess::file_host() {
  const std::size_t n = in_.size();
  std::size_t q = p_;
  while (q < n && !(in_[q] == '/' || in_[q] == '\\' || in_[q] == '?' || in_[q] == '#')) ++q;
  const std::string_view text = in_.substr(p_, q - p_);
  set_empty_host();
  if (is_windows_drive_letter(text)) {
    url_.path_begin_ = u32(out().size());
    return State::Path;  // reads the drive letter again as the first segment
  }
  if (!text.empty()) {
    std::string& o = out();
    const HostResult host = append_host(o, text, true);
    if (host.error != nullptr) return fail(host.error);
    if (std::string_view(o).substr(url_.host_begin_) == "localhost") {
      o.resize(url_.host_begin_);
    } else {
      url_.host_type_ = host.type;
    }
    url_.host_end_ = u32(o.size());
  }
  p_ = q;
  return State::PathStart;
}

UrlBuilderAccess::State UrlBuilderAccess::path_start() {
  url_.path_begin_ = u32(out().size());
  const int ch = c();
  if (special()) {
    if (ch == '/' || ch == '\\') ++p_;
    return State::Path;
  }
  if (ch == '?') {
    ++p_;
    begin_query();
    return State::Query;
  }
  if (ch == '#') {
    ++p_;
    begin_fragment();
    return State::Fragment;
  }
  if (ch != kEof) {
    if (ch == '/') ++p_;
    return State::Path;
  }
  return State::Done;
}

// One segment per turn, written as "/segment". "." and ".." (also escaped as %2e) are not
// kept: ".." drops the previous segment, and either leaves an empty last segment when it ends
// the path, so "/a/.." becomes "/".
UrlBuilderAccess::State UrlBuilderAccess::path() {
  std::string& o = out();
  const std::size_t n = in_.size();
  const bool is_file = url_.scheme_kind_ == kFile;
  while (true) {
    const std::size_t seg_start = o.size();
    o.push_back('/');
    std::size_t q = p_;
    while (q < n && !(in_[q] == '/' || in_[q] == '?' || in_[q] == '#' || (in_[q] == '\\' && special()))) ++q;
    append_percent_encoded(o, in_.substr(p_, q - p_), EncodeSet::Path);
    p_ = q;
    const bool slash = q < n && is_slash(static_cast<unsigned char>(in_[q]));
    const std::string_view segment = std::string_view(o).substr(seg_start + 1);
    if (is_double_dot(segment)) {
      o.resize(seg_start);
      shorten_path();
      if (!slash) o.push_back('/');
    } else if (is_single_dot(segment)) {
      o.resize(seg_start);
      if (!slash) o.push_back('/');
    } else if (is_file && seg_start == url_.path_begin_ && is_windows_drive_letter(segment)) {
      o[seg_start + 2] = ':';  // "C|" is written "C:"
    }
    if (q >= n) return State::Done;
    ++p_;
    if (slash) continue;
    if (in_[q] == '?') {
      begin_query();
      return State::Query;
    }
    begin_fragment();
    return State::Fragment;
  }
}

// "mailto:x", "data:...": the path is one opaque string, escaped only for controls and
// non-ASCII. A space right before '?' or '#' is escaped so that it cannot become trailing.
UrlBuilderAccess::State UrlBuilderAccess::opaque_path() {
  std::string& o = out();
  url_.opaque_path_ = true;
  url_.path_begin_ = u32(o.size());
  const std::size_t n = in_.size();
  std::size_t q = p_;
  while (q < n && in_[q] != '?' && in_[q] != '#') ++q;
  append_percent_encoded(o, in_.substr(p_, q - p_), EncodeSet::C0Control);
  if (q < n && q > p_ && in_[q - 1] == ' ') {
    o.pop_back();
    o.append("%20");
  }
  p_ = q;
  if (q >= n) return State::Done;
  ++p_;
  if (in_[q] == '?') {
    begin_query();
    return State::Query;
  }
  begin_fragment();
  return State::Fragment;
}

UrlBuilderAccess::State UrlBuilderAccess::query() {
  std::size_t q = in_.find('#', p_);
  if (q == std::string_view::npos) q = in_.size();
  append_percent_encoded(out(), in_.substr(p_, q - p_),
                         special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
  p_ = q;
  if (q >= in_.size()) return State::Done;
  ++p_;
  begin_fragment();
  return State::Fragment;
}

UrlBuilderAccess::State UrlBuilderAccess::fragment() {
  append_percent_encoded(out(), rest(), EncodeSet::Fragment);
  p_ = in_.size();
  return State::Done;
}

std::expected<Url, ParseError> Url::parse(std::string_view input, const Url* base) {
  return UrlBuilderAccess(input, base).run();
}

}  // namespace weburl
