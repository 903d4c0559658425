// C++ source of the resolved access table and the permission manifests.
#pragma once

#include <string>

#include "access_model.h"

namespace kestrion::codegen {

std::string emit_access_source(const ResolvedAccess& access, const std::string& inputs_note);

}  // namespace kestrion::codegen
