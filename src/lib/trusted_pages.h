// Which remote pages may call the shell's own commands: those the capability covers (the
// hosted application and the product's subdomains), not the partner pages that the
// navigation policy keeps in the window.
#pragma once

#include <functional>
#include <vector>

#include "fw/acl.h"
#include "weburl/url.h"

namespace kestrion::lib {

// The distinct remote URL patterns of the table's grants, in table order.
std::vector<fw::UrlPattern> remote_patterns(const fw::AclTable& table);

// True when one of the patterns matches the page's URL.
std::function<bool(const weburl::Url&)> trusted_remote_pages(std::vector<fw::UrlPattern> patterns);

}  // namespace kestrion::lib
