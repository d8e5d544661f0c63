// Sound libraries below SDL (ALSA's among them) write their own complaints
// on standard error while devices are probed; the machine says what matters
// in one line of its own, so they are silenced for the probe.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "machine/host/internal.h"

namespace host {

QuietStandardError::QuietStandardError() {
    fflush(stderr);
    saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

QuietStandardError::~QuietStandardError() {
    if (saved < 0) return;
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

}  // namespace host
