// The host's file layer (host_files.h) on POSIX: Linux and the browser.
//
// A file that replaces another keeps what the old one had of its own: its
// permission bits, and its owner, group and access ACL where this process
// may set them. A private file stays private, and its bytes are never more
// readable while they are written than the old file's were.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/xattr.h>
#endif

#include <cerrno>

#include "machine/host_files.h"

namespace {

HostKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return HostKind::File;
    if (S_ISDIR(mode)) return HostKind::Folder;
    if (S_ISLNK(mode)) return HostKind::Link;
    return HostKind::Other;
}

HostFileId idOf(const struct stat& st) { return HostFileId{uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// Gives the new file fd the old file's owner and group, then its permission
// bits (not the set-user, set-group or sticky bits), then its access ACL; each only
// where this process may set it. The owner goes first: a change of owner
// clears permission bits.
void takeAttributes(int fd, const std::string& oldPath, const struct stat& old) {
    int saved = errno;
    // The group alone where the owner may not be given away (not root).
    if (fchown(fd, old.st_uid, old.st_gid) != 0 && fchown(fd, uid_t(-1), old.st_gid) != 0) errno = saved;
    if (fchmod(fd, old.st_mode & 0777) != 0) errno = saved;
#ifndef __EMSCRIPTEN__
    const char* acl = "system.posix_acl_access";
    ssize_t size = lgetxattr(oldPath.c_str(), acl, nullptr, 0);
    if (size > 0) {
        std::vector<char> value(static_cast<size_t>(size));
        size = lgetxattr(oldPath.c_str(), acl, value.data(), value.size());
        if (size > 0) fsetxattr(fd, acl, value.data(), size_t(size), 0);
    }
#endif
    errno = saved;
}

}  // namespace

bool hostEntry(const std::string& path, bool followLink, HostEntry& entry) {
    struct stat st;
    if ((followLink ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) return false;
    entry.kind = kindOf(st.st_mode);
    entry.readOnly = S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0;
    return true;
}

std::vector<std::string> hostFolderNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

// Opened without blocking (a FIFO would wait for a writer), then checked to
// be a regular file and switched back to blocking, which regular files
// ignore anyway.
int hostOpen(const std::string& path, int access) {
    static const int Flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = open(path.c_str(), Flags[access] | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A new file that replaces a regular one is made 0600 and then takes its
// attributes (takeAttributes).
int hostOpenBeside(const std::string& path, const std::string& tag, bool readOnly, unsigned& made,
                   std::string& newPath) {
    struct stat old;
    bool replaces = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    mode_t mode = replaces ? 0600 : readOnly ? 0444 : 0666;
    int fd = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        newPath = besidePath(path, tag, (unsigned long)getpid(), made++);
        fd = open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) return -1;
    if (replaces) takeAttributes(fd, path, old);
    // A file replaced keeps its permissions, less write for a read-only one.
    struct stat st;
    if (readOnly && fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~0222);
    return fd;
}

bool hostMoveIntoPlace(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0;
}

bool hostRemove(const std::string& path, const HostFileId* only) {
    struct stat st;
    if (only && lstat(path.c_str(), &st) != 0) return false;
    if (only && !(idOf(st) == *only)) {
        errno = ENOENT;
        return false;
    }
    return unlink(path.c_str()) == 0;
}

bool hostFileId(int fd, HostFileId& id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    id = idOf(st);
    return true;
}

long hostRead(int fd, void* to, size_t count) {
    auto* p = static_cast<char*>(to);
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return long(done);
}

long hostWrite(int fd, const void* from, size_t count) {
    const auto* p = static_cast<const char*>(from);
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EFBIG)) break;
        if (n < 0) return -1;
        done += size_t(n);
    }
    return long(done);
}

int64_t hostPosition(int fd) { return lseek(fd, 0, SEEK_CUR); }
int64_t hostSeek(int fd, int64_t position) { return lseek(fd, off_t(position), SEEK_SET); }

int64_t hostSize(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : -1;
}

bool hostCutAtPosition(int fd) {
    off_t here = lseek(fd, 0, SEEK_CUR);
    return here >= 0 && ftruncate(fd, here) == 0;
}

void hostClose(int fd) { close(fd); }
