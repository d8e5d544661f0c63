// DOS file services (INT 21h).
//
//   3Ch create   3Dh open   3Eh close   3Fh read   40h write   41h delete
//   42h seek
//
// Handles 0 to 4 are the standard devices: 0 input (reads give nothing),
// 1 output and 2 error (both the console: the bytes the backend takes also
// go through the ANSI driver, ansi.cpp, onto the text screen), 3 auxiliary
// and 4 printer (writes vanish). Files get handles 5 to 19, as with DOS's
// default of 20 per program.
//
// Names are code page 437 bytes. Each byte becomes its UTF-8 glyph, so
// different DOS names give different host names; "\" and "/" separate
// directories. A component matches a directory entry without regard to ASCII
// case; an entry spelt exactly as given wins over other spellings.
//
// A file is read-only when its owner may not write it (on Windows: its
// read-only attribute). That is checked here rather than left to the host,
// which lets root write anything. Create makes a new file beside the name
// and renames it onto the name, so whatever the name held before (a hard
// link to another file, say) is never written, only taken off that name;
// the new file keeps the old one's permissions, owner and ACL where the
// process may set them. Create never replaces a symbolic link at the name:
// it refuses with access denied, so the link and its target stay as they are.
// A name the program created is deleted only while it still names the file
// created: when another process has put a file of its own there since,
// delete leaves it alone and answers file not found. DOS knows only regular
// files and directories: open, create and delete refuse a FIFO, a device or
// a socket at the name with access denied, so no call can block on it or
// remove it (delete takes a symbolic link itself away, never its target). A
// write of 0 bytes sets the file's length to the current position, as DOS
// does; a full disk or the file-size limit ends a write short, as a full
// disk does in DOS.
//
// The host's calls are host_files.h's; on Windows (host_files_windows.cpp)
// a name goes to the system as UTF-16 and the same rules hold, with the
// differences HACKING.md lists.

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/cp437.h"
#include "machine/host_files.h"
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
    HostFileId id;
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

bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The entry of directory that name matches, or name itself when none does.
std::string matchEntry(const std::string& directory, const std::string& name) {
    if (name == "." || name == "..") return name;
    std::optional<std::string> best;
    for (const std::string& entry : hostFolderNames(directory)) {
        if (!sameIgnoringAsciiCase(entry, name)) continue;
        if (name == entry) return name;
        if (!best || *best > entry) best = entry;
    }
    return best.value_or(name);
}

bool isDirectory(const std::string& path) {
    HostEntry entry;
    return hostEntry(path, true, entry) && entry.kind == HostKind::Folder;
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

std::vector<CreatedFile>::iterator createdAt(const std::string& path) {
    return std::find_if(files.created.begin(), files.created.end(),
                        [&](const CreatedFile& f) { return f.path == path; });
}

void rememberCreated(const std::string& path, const HostFileId& id) {
    auto it = createdAt(path);
    if (it == files.created.end()) it = files.created.insert(it, CreatedFile{path, {}});
    it->id = id;
}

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
        if (f.fd >= 0) hostClose(f.fd);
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
    HostEntry old;
    if (hostEntry(path, false, old) && (old.kind != HostKind::File || old.readOnly)) return DosAccessDenied;
    std::string newPath;
    int fd = hostOpenBeside(path, "dos-", attributes & 1, files.newFiles, newPath);
    if (fd < 0) return errno == ENOENT ? uint16_t(DosPathNotFound) : fromErrno(errno);
    // The file's identity is read before the move (Wine loses a handle's
    // volume after one); a move keeps it.
    HostFileId id;
    bool known = hostFileId(fd, id);
    if (!hostMoveIntoPlace(newPath, path)) {
        uint16_t error = fromErrno(errno);
        hostClose(fd);
        hostRemove(newPath);
        return error;
    }
    if (known) rememberCreated(path, id);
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
    HostEntry entry;
    if (!hostEntry(path, true, entry)) return fromErrno(errno);
    if (entry.kind != HostKind::File || (access != 0 && entry.readOnly)) return DosAccessDenied;
    int fd = hostOpen(path, access);
    if (fd < 0) return fromErrno(errno);
    files.handles[h] = OpenFile{true, fd, access};
    handle = uint16_t(h);
    return 0;
}

uint16_t dosCloseFile(uint16_t handle) {
    serviceInterrupts();
    OpenFile* f = openHandle(handle);
    if (!f) return DosInvalidHandle;
    if (uint16_t fault = injected(DosFileCall::Close)) return fault;
    if (f->fd >= 0) hostClose(f->fd);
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
    long n = hostRead(f->fd, buffer, count);
    if (n < 0) return DosReadFault;
    done = uint16_t(n);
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
    if (count == 0) return hostCutAtPosition(f->fd) ? 0 : DosWriteFault;
    long n = hostWrite(f->fd, p, count);
    if (n < 0) return DosWriteFault;
    done = uint16_t(n);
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
        base = uint32_t(hostPosition(f->fd));
    } else if (origin == 2) {
        int64_t size = hostSize(f->fd);
        if (size < 0) return DosAccessDenied;
        base = uint32_t(size);
    }
    // Positions are 32-bit unsigned, as DOS keeps them: a negative one wraps.
    uint32_t target = base + uint32_t(offset);
    if (hostSeek(f->fd, target) < 0) return DosAccessDenied;
    position = target;
    return 0;
}

uint16_t dosDeleteFile(const char* name) {
    serviceInterrupts();
    std::string path;
    if (!hostPath(name, path)) return DosPathNotFound;
    if (uint16_t fault = injected(DosFileCall::Delete)) return fault;
    HostEntry entry;
    if (!hostEntry(path, false, entry)) return fromErrno(errno);
    if ((entry.kind != HostKind::File && entry.kind != HostKind::Link) || entry.readOnly)
        return DosAccessDenied;
    auto made = createdAt(path);
    if (made == files.created.end()) return hostRemove(path) ? 0 : fromErrno(errno);
    if (!hostRemove(path, &made->id)) return fromErrno(errno);
    files.created.erase(made);
    return 0;
}
