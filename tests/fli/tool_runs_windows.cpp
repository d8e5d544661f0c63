// Tools run by cmd.
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/fli/tool_runs.h"

namespace {

// A file's text with Windows's line ends (CR LF, as a text-mode stream
// writes "\n") as LF.
std::string lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {}), result;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
    return result;
}

}  // namespace

std::string shellWord(const std::string& word) { return "\"" + word + "\""; }

// With its drive: a path from the root alone is on the current folder's.
std::string programPath(const std::string& path) {
    return std::filesystem::absolute(path).make_preferred().string();
}

Outcome runInShell(const std::filesystem::path& folder, const std::string& command) {
    // cmd /c takes away a line's first and last quotes when it begins with
    // one: the whole line in quotes of its own keeps the words' quotes.
    std::string line = "\"cd /d " + shellWord(folder.string()) + " && " + command + " >" +
        shellWord((folder / "stdout").string()) + " 2>" + shellWord((folder / "stderr").string()) + "\"";
    int code = std::system(line.c_str());
    return {code, lines(folder / "stdout"), lines(folder / "stderr")};
}
