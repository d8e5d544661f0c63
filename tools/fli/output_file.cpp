/*
 * Carries an output from openOutput, which fills in the OutputFile, to either finishOutput or
 * abandonOutput, which both close the file, clear the pointer and keep their own cleanup from
 * overwriting errno.
 */
#include "tools/fli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "machine/file_beside.h"

bool openOutput(const std::string& path, OutputFile& out) {
    // The name's first 200 bytes leave room for the rest within a name's 255.
    std::string name = path.substr(path.rfind('/') + 1, 200);
    static unsigned made = 0;
    int fd = openBeside(path, name + ".", O_WRONLY, 0666, made, out.newPath);
    if (fd < 0) return false;
    out.file = fdopen(fd, "wb");
    if (!out.file) {
        // close and unlink may change errno, so the error from fdopen is put back after them.
        int error = errno;
        close(fd);
        unlink(out.newPath.c_str());
        errno = error;
        return false;
    }
    out.path = path;
    return true;
}

bool finishOutput(OutputFile& out) {
    errno = 0;
    bool written = std::fflush(out.file) == 0 && !std::ferror(out.file);
    // fclose stands on the left of the && so that the file is closed even when the flush failed.
    written = std::fclose(out.file) == 0 && written;
    out.file = nullptr;
    if (written && std::rename(out.newPath.c_str(), out.path.c_str()) == 0) return true;
    int error = errno ? errno : EIO;  // a write that failed earlier may have left errno unset
    unlink(out.newPath.c_str());
    errno = error;
    return false;
}

void abandonOutput(OutputFile& out) {
    int error = errno;
    if (out.file) std::fclose(out.file);
    out.file = nullptr;
    unlink(out.newPath.c_str());
    errno = error;
}
