// The asset protocol: pages of the asset table under app://localhost/, with the
// content-security policy completed by the nonces and hashes of each page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/context.h"
#include "fw/protocol.h"

namespace fw {

// Written into HTML pages where a nonce belongs; each occurrence gets its own.
inline constexpr std::string_view STYLE_NONCE_PLACEHOLDER = "__FW_STYLE_NONCE__";
inline constexpr std::string_view SCRIPT_NONCE_PLACEHOLDER = "__FW_SCRIPT_NONCE__";

// (directive, source) pairs, in the order they are to be added.
using CspSources = std::vector<std::pair<std::string, std::string>>;

// The policy ("name src src; name src ...") with each source appended at the end of its
// directive; a directive the policy lacks is added at the end. A source already present is
// not repeated; a lone 'none' gives way to the first added source.
std::string complete_csp(std::string_view policy, const CspSources& additions);

using NonceSource = std::function<std::uint64_t()>;
// A random unsigned 64-bit number.
std::uint64_t random_nonce();

// Replaces every occurrence of `placeholder` in `text` with a fresh nonce (decimal) and
// records "'nonce-N'" for `directive` in `sources`, one per occurrence.
std::string fill_nonces(std::string_view text, std::string_view placeholder, std::string_view directive,
                        const NonceSource& nonce, CspSources& sources);

// Serves one request URI of the asset scheme: "/" is "/index.html", the query is ignored,
// an unknown path is a 404 in text/plain. HTML pages get their nonces filled and, when the
// policy is not empty, a "Content-Security-Policy" header with the completed policy.
UriSchemeResponse serve_asset(const AssetTable& table, std::string_view policy, std::string_view uri,
                              const NonceSource& nonce = random_nonce);

}  // namespace fw
