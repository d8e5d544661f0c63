#pragma once
// Running a tool as a person runs it from a command line: by the system's
// shell (sh; cmd on Windows), in a folder, what it writes captured.
// tool_runs_posix.cpp and tool_runs_windows.cpp hold each system's shell.
#include <filesystem>
#include <string>

struct Outcome {
    int exitCode;
    std::string out, err;  // lines end in LF, as they do on Linux
};

// Runs command in folder, its standard output and error going to the files
// stdout and stderr there.
Outcome runInShell(const std::filesystem::path& folder, const std::string& command);
// word as one word of that shell's command line.
std::string shellWord(const std::string& word);
// A program's path as that shell finds it from any folder.
std::string programPath(const std::string& path);
