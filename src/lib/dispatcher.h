// The one entry of the shell's own commands (bare names, no access test).
#pragma once

#include "fw/invoke.h"

namespace kestrion::lib {

// Answers a known command exactly once and returns true; an unknown name (compared
// whole and case-sensitively) is left unanswered and returns false.
bool dispatch_command(fw::InvokeCall& call);

}  // namespace kestrion::lib
