#pragma once
// The host's file system, as the DOS file services (dos_files.cpp) and the
// tools' output files use it: host_files_posix.cpp (Linux, the browser) and
// host_files_windows.cpp implement it.
//
// Paths are UTF-8; "/" separates folders everywhere ("\" too on Windows,
// where names go to the system as UTF-16). A file is a descriptor: POSIX's,
// or on Windows the C runtime's over the file's HANDLE, so that fdopen
// takes it on both. A call that fails returns -1 or false with errno set to
// the nearest POSIX error (ENOENT, ENOTDIR, EACCES, EEXIST, EMFILE, ENOSPC).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Which file a descriptor or name is: device and inode, or on Windows the
// volume's serial number and the file's index.
struct HostFileId {
    uint64_t volume = 0, file = 0;
    bool operator==(const HostFileId&) const = default;
};

enum class HostKind { File, Folder, Link, Other };  // Other: a FIFO, a device, a socket

struct HostEntry {
    HostKind kind = HostKind::Other;
    bool readOnly = false;  // a file its owner may not write (POSIX), the read-only attribute (Windows)
};

// What path names, or what a link there leads to when followLink; false
// (errno set) when nothing is there.
bool hostEntry(const std::string& path, bool followLink, HostEntry& entry);
// The names of the entries in folder; none when it cannot be read.
std::vector<std::string> hostFolderNames(const std::string& folder);

// Opens the regular file at path (through a link) for reading (access 0),
// writing (1) or both (2). Anything else there is refused (EACCES) without
// blocking on it: a FIFO, a device.
int hostOpen(const std::string& path, int access);

// Opens a new file for reading and writing beside path: in its folder, under
// the hidden name "." + tag + process + "-" + a number counted in made, made
// exclusively (never through a link there), its path in newPath. When path
// is a regular file, the new one takes what that file has of its own that
// the host lets this process give (POSIX: owner, group, permission bits and
// access ACL; Windows: the read-only attribute), and is private until then.
// readOnly makes it read-only for later opens; this descriptor still writes.
int hostOpenBeside(const std::string& path, const std::string& tag, bool readOnly, unsigned& made,
                   std::string& newPath);
// The tag of an output's file beside it: the name's first 200 bytes, so that
// the hidden name stays within a folder entry's 255 whatever the name's length.
std::string besideTag(const std::string& path);
// Puts the file at from onto the name to, replacing what to held (a link
// itself, never its target).
bool hostMoveIntoPlace(const std::string& from, const std::string& to);
// Removes the entry at path (a link itself, never its target); with only,
// just while the entry is that file: another file there is left and the
// answer is ENOENT, as if the name were gone.
bool hostRemove(const std::string& path, const HostFileId* only = nullptr);

bool hostFileId(int fd, HostFileId& id);
// Reads up to count bytes, fewer only at the file's end; -1 on an error.
long hostRead(int fd, void* to, size_t count);
// Writes count bytes, fewer only when the disk is full or the file at its
// size limit; -1 on another error.
long hostWrite(int fd, const void* from, size_t count);
// The position; moved to position (from the file's start) by hostSeek. -1 on an error.
int64_t hostPosition(int fd);
int64_t hostSeek(int fd, int64_t position);
int64_t hostSize(int fd);
// Cuts the file at the position.
bool hostCutAtPosition(int fd);
void hostClose(int fd);

// For host_files_*.cpp: the path of the n-th file beside path made by process.
std::string besidePath(const std::string& path, const std::string& tag, unsigned long process, unsigned n);
