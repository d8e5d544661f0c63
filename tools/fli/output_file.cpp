#include "tools/fli/output_file.h"

#include <cerrno>

#include "machine/host_files.h"
#include "machine/stop_signals.h"

namespace {

// The new file beside the name removed, and no longer a signal's to remove.
void removeNewFile(const OutputFile& out) {
    hostRemove(out.newPath);
    keepOnStop(out.newPath);
}

}  // namespace

bool openOutput(const std::string& path, OutputFile& out) {
    static unsigned made = 0;
    int fd = hostOpenBeside(path, besideTag(path), false, made, out.newPath);
    if (fd < 0) return false;
    removeOnStop(out.newPath);
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        int error = errno;
        hostClose(fd);
        removeNewFile(out);
        errno = error;
        return false;
    }
    out.path = path;
    return true;
}

bool finishOutput(OutputFile& out) {
    errno = 0;
    bool written = std::fflush(out.file) == 0 && !std::ferror(out.file);
    written = std::fclose(out.file) == 0 && written;
    out.file = nullptr;
    if (written && hostMoveIntoPlace(out.newPath, out.path)) {
        keepOnStop(out.newPath);
        return true;
    }
    int error = errno ? errno : EIO;  // a write that failed earlier may have left errno unset
    removeNewFile(out);
    errno = error;
    return false;
}

void abandonOutput(OutputFile& out) {
    int error = errno;
    if (out.file) std::fclose(out.file);
    out.file = nullptr;
    removeNewFile(out);
    errno = error;
}
