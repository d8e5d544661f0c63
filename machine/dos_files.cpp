// DOS file services (INT 21h).
//
//   3Ch create   3Dh open   3Eh close   3Fh read   40h write   41h delete
//   42h seek
//
// Handles 0 to 4 are the standard devices: 0 input (reads give nothing),
// 1 output and 2 error (both the console: the bytes the backend takes go to
// the ANSI driver, ansi.cpp, and so onto the text screen), 3 auxiliary and
// 4 printer (writes vanish). Files get handles 5 to 19, as with DOS's default of 20 per program.
//
// Names are code page 437 bytes. Each byte becomes its UTF-8 glyph, so
// different DOS names give different host names; "\" and "/" separate
// directories. A component matches a directory entry without regard to ASCII
// case; an entry spelt exactly as given wins over other spellings.
//
// A file is read-only when its owner may not write it. That is checked here
// rather than left to the host, which lets root write anything. Create makes
// a new file beside the name and renames it onto the name, so whatever the
// name held before (a hard link to another file, say) is never written, only
// taken off that name; the new file keeps the old one's permissions, owner
// and ACL where the process may set them. Create never replaces a symbolic link at the name: it
// refuses with access denied, so the link and its target stay as they are.
// A name the program created is deleted only while it still names the file
// created: when another process has put a file of its own there since,
// delete leaves it alone and answers file not found. DOS knows only regular
// files and directories: open, create and delete refuse a FIFO, a device or
// a socket at the name with access denied, so no call can block on it or
// remove it (delete takes a symbolic link itself away, never its target). A
// write of 0 bytes sets the file's length to the current position, as DOS
// does; a full disk or the file-size limit ends a write short, as a full
// disk does in DOS.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/cp437.h"
#include "machine/file_beside.h"
#include "machine/machine.h"

namespace {

constexpr int HandleCount = 20, FirstFileHandle = 5;
constexpr uint16_t DosInvalidFunction = 1;

struct OpenFile {
    bool open = false;
    int fd = -1;         // -1: one of the standard devices
    uint8_t access = 2;  // 0 read, 1 write, 2 read/write
};

// A file the program created: its host path and the file that was put there.
struct CreatedFile {
    std::string path;
    dev_t device;
    ino_t inode;
};

struct DosFiles {
    std::string directory;
    OpenFile handles[HandleCount];
    std::vector<CreatedFile> created;
    DosFileFault fault = nullptr;
    unsigned newFiles = 0;  // names given to files made beside their names
};
DosFiles files;

uint16_t fromErrno(int error) {
    switch (error) {
    case ENOENT: return DosFileNotFound;
    case ENOTDIR: return DosPathNotFound;
    case EMFILE:
    case ENFILE: return DosTooManyOpenFiles;
    default: return DosAccessDenied;
    }
}

uint16_t injected(DosFileCall call) { return files.fault ? files.fault(call) : 0; }

bool sameIgnoringAsciiCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The entry of directory that name matches, or name itself when none does.
std::string matchEntry(const std::string& directory, const std::string& name) {
    if (name == "." || name == "..") return name;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return name;
    std::optional<std::string> best;
    while (dirent* entry = readdir(dir)) {
        if (!sameIgnoringAsciiCase(name, entry->d_name)) continue;
        if (name == entry->d_name) {
            best = name;
            break;
        }
        if (!best || *best > entry->d_name) best = entry->d_name;
    }
    closedir(dir);
    return best.value_or(name);
}

bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host path of a DOS name; false when a directory on the way is missing.
bool hostPath(const char* name, std::string& path) {
    std::vector<std::string> parts(1);
    for (const char* p = name; *p; ++p) {
        if (*p == '\\' || *p == '/')
            parts.emplace_back();
        else
            parts.back() += Cp437ToUtf8[uint8_t(*p)];
    }
    path = files.directory.empty() ? "." : files.directory;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        std::string entry = matchEntry(path, parts[i]);
        path += '/';
        path += entry;
        if (i + 1 < parts.size() && !isDirectory(path)) return false;
    }
    return !parts.back().empty();
}

int freeHandle() {
    for (int h = FirstFileHandle; h < HandleCount; ++h)
        if (!files.handles[h].open) return h;
    return -1;
}

OpenFile* openHandle(uint16_t handle) {
    if (handle >= HandleCount || !files.handles[handle].open) return nullptr;
    return &files.handles[handle];
}

// What was opened is a regular file, else the descriptor is closed. It is
// switched back to blocking, which regular files ignore anyway.
bool regularFile(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

std::vector<CreatedFile>::iterator createdAt(const std::string& path) {
    return std::find_if(files.created.begin(), files.created.end(),
                        [&](const CreatedFile& f) { return f.path == path; });
}

void rememberCreated(const std::string& path, const struct stat& st) {
    auto it = createdAt(path);
    if (it == files.created.end()) it = files.created.insert(it, CreatedFile{path, 0, 0});
    it->device = st.st_dev;
    it->inode = st.st_ino;
}

bool readOnly(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

uint16_t shortened(DosFileCall call, uint16_t& count) {
    uint16_t fault = injected(call);
    if (fault == ShortTransfer) {
        count /= 2;
        return 0;
    }
    return fault;
}

}  // namespace

void setDosDirectory(const std::string& path) { files.directory = path; }
void setDosFileFault(DosFileFault fault) { files.fault = fault; }

void dosFilesReset() {
    for (OpenFile& f : files.handles)
        if (f.fd >= 0) close(f.fd);
    files = DosFiles{};
    for (int h = 0; h < FirstFileHandle; ++h) files.handles[h].open = true;
}

uint16_t dosCreateFile(const char* name, uint16_t attributes, uint16_t& handle) {
    serviceInterrupts();
    std::string path;
    if (!hostPath(name, path)) return DosPathNotFound;
    int h = freeHandle();
    if (h < 0) return DosTooManyOpenFiles;
    if (uint16_t fault = injected(DosFileCall::Create)) return fault;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || readOnly(st))) return DosAccessDenied;
    std::string newPath;
    int fd = openReplacing(path, "dos-", O_RDWR, (attributes & 1) ? 0444 : 0666, files.newFiles, newPath);
    if (fd < 0) return errno == ENOENT ? uint16_t(DosPathNotFound) : fromErrno(errno);
    // A file replaced keeps its permissions, less write for a read-only one.
    if ((attributes & 1) && fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~0222);
    if (rename(newPath.c_str(), path.c_str()) != 0) {
        uint16_t error = fromErrno(errno);
        unlink(newPath.c_str());
        close(fd);
        return error;
    }
    if (fstat(fd, &st) == 0) rememberCreated(path, st);
    files.handles[h] = OpenFile{true, fd, 2};
    handle = uint16_t(h);
    return 0;
}

uint16_t dosOpenFile(const char* name, uint8_t accessMode, uint16_t& handle) {
    serviceInterrupts();
    uint8_t access = accessMode & 7;
    if (access > 2) return DosInvalidAccessCode;
    std::string path;
    if (!hostPath(name, path)) return DosPathNotFound;
    int h = freeHandle();
    if (h < 0) return DosTooManyOpenFiles;
    if (uint16_t fault = injected(DosFileCall::Open)) return fault;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return fromErrno(errno);
    if (!S_ISREG(st.st_mode) || (access != 0 && readOnly(st))) return DosAccessDenied;
    static const int Flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = open(path.c_str(), Flags[access] | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fromErrno(errno);
    if (!regularFile(fd)) return DosAccessDenied;
    files.handles[h] = OpenFile{true, fd, access};
    handle = uint16_t(h);
    return 0;
}

uint16_t dosCloseFile(uint16_t handle) {
    serviceInterrupts();
    OpenFile* f = openHandle(handle);
    if (!f) return DosInvalidHandle;
    if (uint16_t fault = injected(DosFileCall::Close)) return fault;
    if (f->fd >= 0) close(f->fd);
    *f = OpenFile{};
    return 0;
}

uint16_t dosReadFile(uint16_t handle, void* buffer, uint16_t count, uint16_t& done) {
    serviceInterrupts();
    done = 0;
    OpenFile* f = openHandle(handle);
    if (!f) return DosInvalidHandle;
    if (f->fd < 0) return 0;
    if (f->access == 1) return DosAccessDenied;
    if (uint16_t fault = shortened(DosFileCall::Read, count)) return fault;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        ssize_t n = read(f->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return DosReadFault;
        if (n == 0) break;
        done = uint16_t(done + n);
    }
    return 0;
}

uint16_t dosWriteFile(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done) {
    serviceInterrupts();
    done = 0;
    OpenFile* f = openHandle(handle);
    if (!f) return DosInvalidHandle;
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (handle == 1 || handle == 2) {
        long taken = count ? backendConsoleWrite(p, count) : 0;
        if (taken < 0) return uint16_t(-taken);
        done = uint16_t(std::min<long>(taken, count));
        ansiWrite(p, done);
        return 0;
    }
    if (f->fd < 0) {
        done = count;
        return 0;
    }
    if (f->access == 0) return DosAccessDenied;
    if (uint16_t fault = shortened(DosFileCall::Write, count)) return fault;
    if (count == 0) {
        off_t here = lseek(f->fd, 0, SEEK_CUR);
        return here >= 0 && ftruncate(f->fd, here) == 0 ? 0 : DosWriteFault;
    }
    while (done < count) {
        ssize_t n = write(f->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == ENOSPC || errno == EFBIG)) break;
        if (n < 0) return DosWriteFault;
        done = uint16_t(done + n);
    }
    return 0;
}

uint16_t dosSeekFile(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position) {
    serviceInterrupts();
    OpenFile* f = openHandle(handle);
    if (!f) return DosInvalidHandle;
    if (origin > 2) return DosInvalidFunction;
    if (f->fd < 0) {
        position = 0;
        return 0;
    }
    if (uint16_t fault = injected(DosFileCall::Seek)) return fault;
    uint32_t base = 0;
    if (origin == 1) {
        base = uint32_t(lseek(f->fd, 0, SEEK_CUR));
    } else if (origin == 2) {
        struct stat st;
        if (fstat(f->fd, &st) != 0) return DosAccessDenied;
        base = uint32_t(st.st_size);
    }
    // Positions are 32-bit unsigned, as DOS keeps them: a negative one wraps.
    uint32_t target = base + uint32_t(offset);
    if (lseek(f->fd, off_t(target), SEEK_SET) < 0) return DosAccessDenied;
    position = target;
    return 0;
}

uint16_t dosDeleteFile(const char* name) {
    serviceInterrupts();
    std::string path;
    if (!hostPath(name, path)) return DosPathNotFound;
    if (uint16_t fault = injected(DosFileCall::Delete)) return fault;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return fromErrno(errno);
    if (!(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || readOnly(st)) return DosAccessDenied;
    auto made = createdAt(path);
    if (made != files.created.end()) {
        if (made->device != st.st_dev || made->inode != st.st_ino) return DosFileNotFound;
        files.created.erase(made);
    }
    return unlink(path.c_str()) == 0 ? 0 : fromErrno(errno);
}
