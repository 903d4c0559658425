/*
 * Serves embedded assets for the asset scheme. The URI's percent-decoded path selects an asset
 * table entry. Non-HTML entries are returned as stored or read through table.get when compressed.
 * HTML pages have each nonce placeholder replaced with a fresh random number, and these nonces,
 * together with the table's global and per-page hashes, are added as sources to the configured
 * Content-Security-Policy.
 */
#include "fw/asset_protocol.h"

#include <cstring>
#include <string>

#include "fw/support/crypto.h"
#include "fw/webview.h"
#include "weburl/url.h"

namespace fw {
namespace {

UriSchemeResponse not_found() {
  return UriSchemeResponse::from_owned(404, {{"Content-Type", "text/plain"}}, "not found");
}

bool is_html(std::string_view mime) {
  return mime.starts_with("text/html");
}

std::string html_content_type(std::string_view mime) {
  std::string out(mime);
  // A charset is appended only when none is given, e.g. "text/html" becomes "text/html;
  // charset=utf-8".
  if (out.find("charset=") == std::string::npos) out += "; charset=utf-8";
  return out;
}

}  // namespace

std::uint64_t random_nonce() {
  const auto bytes = random_bytes(sizeof(std::uint64_t));
  // The random bytes are copied raw, so any 64-bit value may result, in the machine's byte order.
  std::uint64_t value = 0;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

std::string fill_nonces(std::string_view text, std::string_view placeholder, std::string_view directive,
                        const NonceSource& nonce, CspSources& sources) {
  std::string out;
  out.reserve(text.size());
  while (true) {
    const auto at = text.find(placeholder);
    // An empty placeholder would match at position 0 forever without advancing, so it ends the
    // loop and the text comes back unchanged.
    if (at == std::string_view::npos || placeholder.empty()) break;
    out.append(text.substr(0, at));
    // Every occurrence gets its own nonce, e.g. two placeholders add two 'nonce-…' sources under
    // the same directive.
    const std::string value = std::to_string(nonce());
    out += value;
    sources.emplace_back(std::string(directive), "'nonce-" + value + "'");
    text.remove_prefix(at + placeholder.size());
  }
  out.append(text);
  return out;
}

UriSchemeResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view uri,
                              const NonceSource& nonce) {
  auto url = weburl::Url::parse(uri);
  // A URI that is not on the asset scheme and host gets the same 404 as an unknown path.
  if (!url || url->scheme() != ASSET_SCHEME || url->host() != std::optional<std::string_view>(ASSET_HOST))
    return not_found();
  std::string key = weburl::percent_decode(url->path());
  // An empty path or "/" maps to the index page.
  if (key.empty() || key == "/") key = "/index.html";
  const AssetEntry* entry = table.entry(key);
  if (entry == nullptr) return not_found();

  if (!is_html(entry->mime_type)) {
    Headers headers{{"Content-Type", std::string(entry->mime_type)}};
    // Uncompressed entries are served from their stored bytes; compressed ones go through
    // table.get, whose failure answers 500.
    if (!entry->brotli) return UriSchemeResponse::from_static(200, std::move(headers), entry->bytes);
    auto body = table.get(key);
    if (!body)
      return UriSchemeResponse::from_owned(500, {{"Content-Type", "text/plain"}}, "asset unreadable");
    return UriSchemeResponse::from_owned(200, std::move(headers), std::move(*body));
  }

  auto page = table.get(key);
  if (!page) return UriSchemeResponse::from_owned(500, {{"Content-Type", "text/plain"}}, "asset unreadable");
  CspSources sources;
  std::string body = fill_nonces(*page, STYLE_NONCE_PLACEHOLDER, "style-src", nonce, sources);
  // The style pass runs first on the page and the script pass on its result; both append to the
  // same source list.
  body = fill_nonces(body, SCRIPT_NONCE_PLACEHOLDER, "script-src", nonce, sources);
  auto add_hashes = [&sources](std::span<const CspHash> hashes) {
    for (const auto& h : hashes)
      sources.emplace_back(h.kind == CspHashKind::Script ? "script-src" : "style-src", h.value);
  };
  add_hashes(table.global_hashes());
  add_hashes(table.page_hashes(key));

  Headers headers{{"Content-Type", html_content_type(entry->mime_type)}};
  // With an empty policy no CSP header is sent, and the collected nonces and hashes go unused.
  if (!policy.empty()) headers.emplace_back("Content-Security-Policy", complete_csp(policy, sources));
  return UriSchemeResponse::from_owned(200, std::move(headers), std::move(body));
}

}  // namespace fw
