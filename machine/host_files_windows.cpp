// The host's file layer (host_files.h) on Windows.
//
// Names go to the W functions as UTF-16. A descriptor is the C runtime's
// over the file's HANDLE (_open_osfhandle); reads, writes and seeks go to the
// HANDLE itself. Every file is opened sharing read, write and delete, so
// that a file may be moved onto or removed while another handle has it open,
// as on POSIX.
//
// A link (a symbolic link or a junction: a reparse point that names another
// path) is never followed where the DOS layer must not: hostEntry without
// followLink and hostRemove open the link itself (FILE_FLAG_OPEN_REPARSE_POINT),
// the new file beside a name is made with CREATE_NEW, which a link there
// refuses, and MoveFileExW replaces a link at the name, never its target.
// A file that replaces another keeps its read-only attribute; its ACL is the
// folder's inherited one, as for any new file there.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "machine/host_files.h"

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::wstring wide(const std::string& text) {
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

int errnoOf(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    default: return EIO;
    }
}

// False, with errno for the system's error.
bool failed(DWORD error = GetLastError()) {
    errno = errnoOf(error);
    return false;
}

HANDLE handleOf(int fd) { return HANDLE(_get_osfhandle(fd)); }

// A descriptor over h; h is closed when none can be made.
int descriptorOf(HANDLE h, int flags) {
    int fd = _open_osfhandle(intptr_t(h), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

bool idOf(HANDLE h, HostFileId& id) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return failed();
    id = HostFileId{info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return true;
}

// A reparse point that stands for another path: a symbolic link, a junction.
// Others (a file kept in the cloud, a deduplicated one) are what they hold.
bool isLink(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag.ReparseTag);
}

bool setReadOnly(HANDLE h) {
    FILE_BASIC_INFO basic{};  // times of 0 are left as they are
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
}

}  // namespace

// Opened for its attributes only, which reads nothing from a device.
bool hostEntry(const std::string& path, bool followLink, HostEntry& entry) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING, flags,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed();
    BY_HANDLE_FILE_INFORMATION info;
    entry = HostEntry{};
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
        if (!followLink && isLink(h))
            entry.kind = HostKind::Link;
        else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            entry.kind = HostKind::Folder;
        else
            entry.kind = HostKind::File;
        entry.readOnly = entry.kind == HostKind::File && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    }
    CloseHandle(h);
    return true;
}

std::vector<std::string> hostFolderNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(wide(folder + "/*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do names.push_back(narrow(found.cFileName));
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

int hostOpen(const std::string& path, int access) {
    static const DWORD Access[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    static const int Flags[3] = {_O_RDONLY, _O_WRONLY, _O_RDWR};
    HANDLE h = CreateFileW(wide(path).c_str(), Access[access], ShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed(), -1;
    if (GetFileType(h) != FILE_TYPE_DISK) {  // a device (NUL, CON, COM1) or a pipe
        CloseHandle(h);
        errno = EACCES;
        return -1;
    }
    return descriptorOf(h, Flags[access]);
}

int hostOpenBeside(const std::string& path, const std::string& tag, bool readOnly, unsigned& made,
                   std::string& newPath) {
    HostEntry old;
    if (hostEntry(path, false, old) && old.kind == HostKind::File && old.readOnly) readOnly = true;
    for (int attempt = 0; attempt < 100; ++attempt) {
        newPath = besidePath(path, tag, GetCurrentProcessId(), made++);
        HANDLE h = CreateFileW(wide(newPath).c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
            return failed(error), -1;
        }
        if (readOnly) setReadOnly(h);
        return descriptorOf(h, _O_RDWR);
    }
    errno = EEXIST;
    return -1;
}

// A read-only file at the name is replaced too, as on POSIX, where the
// folder's permissions decide: its attribute is taken off for the move and
// put back when the move fails.
bool hostMoveIntoPlace(const std::string& from, const std::string& to) {
    std::wstring source = wide(from), target = wide(to);
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DWORD error = GetLastError();
    DWORD old = GetFileAttributesW(target.c_str());
    constexpr DWORD NotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (error != ERROR_ACCESS_DENIED || old == INVALID_FILE_ATTRIBUTES || !(old & FILE_ATTRIBUTE_READONLY) ||
        (old & NotAFile) || !SetFileAttributesW(target.c_str(), old & ~FILE_ATTRIBUTE_READONLY))
        return failed(error);
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    error = GetLastError();
    SetFileAttributesW(target.c_str(), old);
    return failed(error);
}

// The entry is opened itself, checked and removed through the one handle, so
// that no other file can take the name between the check and the removal.
bool hostRemove(const std::string& path, const HostFileId* only) {
    HANDLE h = CreateFileW(wide(path).c_str(), DELETE | FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed();
    HostFileId id;
    if (only && (!idOf(h, id) || !(id == *only))) {
        CloseHandle(h);
        errno = ENOENT;
        return false;
    }
    FILE_DISPOSITION_INFO disposition{TRUE};
    bool removed = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
    DWORD error = GetLastError();
    CloseHandle(h);
    return removed || failed(error);
}

bool hostFileId(int fd, HostFileId& id) { return idOf(handleOf(fd), id); }

// A disk file reads up to its end and writes the whole count in one call.
long hostRead(int fd, void* to, size_t count) {
    DWORD n = 0;
    if (!ReadFile(handleOf(fd), to, DWORD(count), &n, nullptr)) return failed(), -1;
    return long(n);
}

long hostWrite(int fd, const void* from, size_t count) {
    DWORD n = 0;
    if (WriteFile(handleOf(fd), from, DWORD(count), &n, nullptr)) return long(n);
    DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return long(n);
    return failed(error), -1;
}

int64_t hostSeek(int fd, int64_t position) {
    LARGE_INTEGER to, at;
    to.QuadPart = position;
    if (!SetFilePointerEx(handleOf(fd), to, &at, FILE_BEGIN)) return failed(), -1;
    return at.QuadPart;
}

int64_t hostPosition(int fd) {
    LARGE_INTEGER none{}, at;
    if (!SetFilePointerEx(handleOf(fd), none, &at, FILE_CURRENT)) return failed(), -1;
    return at.QuadPart;
}

int64_t hostSize(int fd) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handleOf(fd), &size)) return failed(), -1;
    return size.QuadPart;
}

bool hostCutAtPosition(int fd) { return SetEndOfFile(handleOf(fd)) || failed(); }

void hostClose(int fd) { _close(fd); }
