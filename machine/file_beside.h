#pragma once
// A new file beside a name, to be renamed onto it: in the name's folder,
// under a hidden name of its own, so that whatever the name holds (a link to
// another file, say) is never written through. For DOS's create and the
// tools' output files.
//
// A file that replaces another keeps what the old one had of its own: its
// permission bits, and its owner, group and access ACL where this process
// may set them. A private file stays private, and its bytes are never more
// readable while they are written than the old file's were.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <string>
#include <vector>

// Opens a new file "." + tag + PID + "-" + made in the folder of path with
// flags (O_CREAT, O_EXCL and O_CLOEXEC added), made counting on past names
// already taken; sets newPath to its path. -1 (errno set) when none can be
// made.
inline int openBeside(const std::string& path, const std::string& tag, int flags, mode_t mode, unsigned& made,
                      std::string& newPath) {
    std::string folder = path.substr(0, path.rfind('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        newPath = folder + "." + tag + std::to_string(getpid()) + "-" + std::to_string(made++);
        int fd = open(newPath.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The tag of an output's file beside it: the name's first 200 bytes, so that
// the hidden name stays within a folder entry's 255 whatever the name's length.
inline std::string besideTag(const std::string& path) { return path.substr(path.rfind('/') + 1, 200) + "."; }

// Gives the new file fd the old file's owner and group, then its permission
// bits (not the set-user, set-group or sticky bits), then its access ACL; each only
// where this process may set it. The owner goes first: a change of owner
// clears permission bits.
inline void takeAttributes(int fd, const std::string& oldPath, const struct stat& old) {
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

// openBeside for a file to be renamed onto path: when path is a regular file,
// the new one is made 0600 and then takes its attributes (takeAttributes).
inline int openReplacing(const std::string& path, const std::string& tag, int flags, mode_t mode,
                         unsigned& made, std::string& newPath) {
    struct stat old;
    bool replaces = lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    int fd = openBeside(path, tag, flags, replaces ? 0600 : mode, made, newPath);
    if (fd >= 0 && replaces) takeAttributes(fd, path, old);
    return fd;
}
