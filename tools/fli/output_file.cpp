#include "tools/fli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "machine/file_beside.h"
#include "machine/stop_signals.h"

bool openOutput(const std::string& path, OutputFile& out) {
    static unsigned made = 0;
    int fd = openReplacing(path, besideTag(path), O_WRONLY, 0666, made, out.newPath);
    if (fd < 0) return false;
    removeOnStop(out.newPath);
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        int error = errno;
        close(fd);
        unlink(out.newPath.c_str());
        keepOnStop(out.newPath);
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
    if (written && std::rename(out.newPath.c_str(), out.path.c_str()) == 0) {
        keepOnStop(out.newPath);
        return true;
    }
    int error = errno ? errno : EIO;  // a write that failed earlier may have left errno unset
    unlink(out.newPath.c_str());
    keepOnStop(out.newPath);
    errno = error;
    return false;
}

void abandonOutput(OutputFile& out) {
    int error = errno;
    if (out.file) std::fclose(out.file);
    out.file = nullptr;
    unlink(out.newPath.c_str());
    keepOnStop(out.newPath);
    errno = error;
}
