#pragma once
// What a file has of its own that an output replacing it keeps: permission
// bits, owner and group, access ACL. The cases give an old file one of them;
// a test runs a writer over it and compares. A case the test cannot set up
// (not root, a file system without ACLs) says why and is left out.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kept {

struct Attributes {
    mode_t mode = 0;  // the permission bits
    uid_t owner = 0;
    gid_t group = 0;
    std::string acl;  // system.posix_acl_access as stored, empty for none
    bool operator==(const Attributes&) const = default;
};

inline Attributes of(const std::string& path) {
    Attributes a;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return a;
    a.mode = st.st_mode & 07777;
    a.owner = st.st_uid;
    a.group = st.st_gid;
    char acl[256];
    ssize_t n = lgetxattr(path.c_str(), "system.posix_acl_access", acl, sizeof acl);
    if (n > 0) a.acl.assign(acl, size_t(n));
    return a;
}

inline std::ostream& operator<<(std::ostream& out, const Attributes& a) {
    return out << std::oct << a.mode << std::dec << " " << a.owner << ":" << a.group << " acl of "
               << a.acl.size() << " bytes";
}

// An access ACL in the kernel's form (version 2, then tag, permissions and
// id of each entry): owner rw-, user 65534 r--, group ---, mask r--, other ---.
inline std::string namedUserAcl() {
    const uint32_t Any = 0xFFFFFFFF;
    struct Entry {
        uint16_t tag, permissions;
        uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 6, Any}, {0x02, 4, 65534}, {0x04, 0, Any}, {0x10, 4, Any}, {0x20, 0, Any}};
    std::string acl(4, '\0');
    acl[0] = 2;
    for (const Entry& e : entries) acl.append(reinterpret_cast<const char*>(&e), sizeof e);
    return acl;
}

struct Case {
    const char* what;
    // Gives the file at path the attribute; returns why it cannot, or "".
    std::function<std::string(const std::string& path)> give;
};

inline std::vector<Case> cases() {
    auto mode = [](mode_t m) {
        return
            [m](const std::string& path) { return chmod(path.c_str(), m) == 0 ? "" : std::strerror(errno); };
    };
    return {
        {"a private file, 0600", mode(0600)},
        {"0640", mode(0640)},
        {"owned by another user and group",
         [](const std::string& path) -> std::string {
             if (geteuid() != 0) return "only root gives a file to another user";
             return chown(path.c_str(), 65534, 65534) == 0 ? "" : std::strerror(errno);
         }},
        {"a named-user ACL",
         [](const std::string& path) -> std::string {
             std::string acl = namedUserAcl();
             if (lsetxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0)
                 return "";
             return std::string("this file system takes no ACL: ") + std::strerror(errno);
         }},
    };
}

}  // namespace kept
