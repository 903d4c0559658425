// The content-security policy of the pages served from the asset table.
#pragma once

#include <span>
#include <string>

#include "config/generated_tables.h"

namespace kestrion::config {

// Directives joined by "; " (no semicolon after the last), each its name, a blank and its
// sources separated by single blanks.
std::string join_policy(std::span<const generated::CspDirective> directives);

// The compiled-in policy, its directives in the order of the configuration file.
std::string content_security_policy();

}  // namespace kestrion::config
