// The keyboard on Windows is the window's alone: with no terminal console,
// the window is open from the program's start to its end. A key wait
// without one gets Enter, as standard input that has ended does on POSIX
// systems, so that no wait lasts for ever.
#include "machine/host/internal.h"

namespace host {

void waitForInputKey(int64_t) { typeKey({EnterKey, 0}); }

void noticeInputKeys() {}

}  // namespace host
