#pragma once
// Output files of the tools, written beside their names: the bytes go to a
// new hidden file in the same folder, renamed onto the name only once the
// whole file is written. A reader of the name sees the old file or the whole
// new one; a link at the name is replaced, never written through; a failed
// write (a full disk) leaves the name as it was and nothing beside it, and
// so does an end by a signal (stopOnSignals). A file replaced keeps its
// permissions, owner and ACL where the process may set them, on Windows its
// read-only attribute (hostOpenBeside).

#include <cstdio>
#include <string>

struct OutputFile {
    FILE* file = nullptr;
    std::string path, newPath;
};

// Opens a new file for writing beside path; false (errno set) when none can
// be made.
bool openOutput(const std::string& path, OutputFile& out);
// Closes the file and renames it onto its name; false (errno set) when a
// write, the close or the rename failed, and the new file is removed.
bool finishOutput(OutputFile& out);
// Closes and removes the new file; the name keeps what it held.
void abandonOutput(OutputFile& out);
