#pragma once
// A new file beside a name, to be renamed onto it: in the name's folder,
// under a hidden name of its own, so that whatever the name holds (a link to
// another file, say) is never written through. For DOS's create and the
// tools' output files.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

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
