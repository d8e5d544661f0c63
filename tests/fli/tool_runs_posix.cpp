// Tools run by sh.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/fli/tool_runs.h"

namespace {

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string shellWord(const std::string& word) { return "'" + word + "'"; }

std::string programPath(const std::string& path) { return path; }

Outcome runInShell(const std::filesystem::path& folder, const std::string& command) {
    std::string line = "cd " + shellWord(folder.string()) + " && " + command + " >" +
        shellWord((folder / "stdout").string()) + " 2>" + shellWord((folder / "stderr").string());
    int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(folder / "stdout"),
            contents(folder / "stderr")};
}
