/*
 * Assembles the content-security policy text from the generated directive table.
 */
#include "config/csp.h"

namespace kestrion::config {

std::string join_policy(std::span<const generated::CspDirective> directives) {
  std::string policy;
  for (const auto& directive : directives) {
    // The separator goes before every directive but the first: directive a with source x, then b
    // with none, gives "a x; b".
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (const auto source : directive.sources) {
      policy += ' ';
      policy += source;
    }
  }
  return policy;
}

std::string content_security_policy() {
  return join_policy(generated::kCspDirectives);
}

}  // namespace kestrion::config
