// The settings entry of each framework component, checked against what that component
// reads when it is registered: a misspelt key or component name would otherwise build and
// leave the component on its defaults (a deep-link entry without schemes registers none).
#pragma once

#include "expected.h"
#include "fields.h"
#include "json_input.h"

namespace kestrion::codegen {

// `name` is the component's name (the key under "plugins"), `settings` its value.
Expected<void> check_component_settings(const std::string& name, const Json& settings, const Where& where);

}  // namespace kestrion::codegen
