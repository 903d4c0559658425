// The one entry of the shell's own commands (bare names, no access test): each answers only
// the local page that calls it, in its own web view.
#pragma once

#include "fw/invoke.h"

namespace kestrion::lib {

// Answers a known command exactly once and returns true (a caller other than its page gets
// "command <name> not allowed from this page"); an unknown name (compared whole and
// case-sensitively) is left unanswered and returns false.
bool dispatch_command(fw::InvokeCall& call);

}  // namespace kestrion::lib
