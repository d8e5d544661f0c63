// Windows' sound drivers below SDL write nothing on standard error: there
// is nothing to silence.
#include "machine/host/internal.h"

namespace host {

QuietStandardError::QuietStandardError() {}
QuietStandardError::~QuietStandardError() {}

}  // namespace host
