#include "tools/fli/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool openOutput(const std::string& path, OutputFile& out) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string name = path.substr(folder.size(), 200);  // room for the suffix within a name's 255 bytes
    static unsigned made = 0;
    for (int attempt = 0; attempt < 100; attempt++) {
        out.newPath = folder + "." + name + "." + std::to_string(getpid()) + "-" + std::to_string(made++);
        int fd = open(out.newPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        out.file = fdopen(fd, "wb");
        if (!out.file) {
            int error = errno;
            close(fd);
            unlink(out.newPath.c_str());
            errno = error;
            return false;
        }
        out.path = path;
        return true;
    }
    return false;
}

bool finishOutput(OutputFile& out) {
    errno = 0;
    bool written = std::fflush(out.file) == 0 && !std::ferror(out.file);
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
