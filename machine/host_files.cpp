// The parts of the host's file layer (host_files.h) that every host shares.

#include "machine/host_files.h"

namespace {

// Where the name in path begins: after its last folder separator.
size_t nameStart(const std::string& path) {
#ifdef _WIN32
    size_t separator = path.find_last_of("/\\:");  // "C:name" is name in drive C's current folder
#else
    size_t separator = path.rfind('/');
#endif
    return separator == std::string::npos ? 0 : separator + 1;
}

}  // namespace

std::string besideTag(const std::string& path) { return path.substr(nameStart(path), 200) + "."; }

std::string besidePath(const std::string& path, const std::string& tag, unsigned long process, unsigned n) {
    return path.substr(0, nameStart(path)) + "." + tag + std::to_string(process) + "-" + std::to_string(n);
}
