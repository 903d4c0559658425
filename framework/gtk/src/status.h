// Error values of the backend.
#pragma once

#include <string>
#include <utility>

#include "fw/support/result.h"

namespace fw::gtk {

[[nodiscard]] inline std::unexpected<Error> fail(std::string message) {
  return error_message(std::move(message));
}

}  // namespace fw::gtk
