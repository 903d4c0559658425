// The application's version, alone in its file: a demo build also links the same program
// with this file compiled for a later version (kestrion-desktop-next), so that the tests
// can update one installed release to the next.
#include "config/generated_tables.h"
#include "config/package.h"

namespace kestrion::config {

std::string_view version_text() noexcept {
#ifdef KESTRION_VERSION_OVERRIDE
  return KESTRION_VERSION_OVERRIDE;
#else
  return generated::kPackage.version;
#endif
}

}  // namespace kestrion::config
