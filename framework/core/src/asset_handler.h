// The backend-facing handlers of the asset scheme and of the application's own schemes.
#pragma once

#include <memory>

#include "app_core.h"

namespace fw::detail {

NativeSchemeHandler make_asset_handler(const std::shared_ptr<AppCore>& core);
NativeSchemeHandler make_scheme_handler(const std::shared_ptr<AppCore>& core, UriSchemeHandler handler);

}  // namespace fw::detail
