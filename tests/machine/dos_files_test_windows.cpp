// DOS file services on a Windows host: devices and links.

#include <cstdlib>
#include <string>

#include "machine/core.h"
#include "machine/host_files.h"
#include "machine/machine.h"
#include "tests/machine/host_folder.h"

// After the machine's headers: windows.h defines far as nothing.
#include <windows.h>

namespace {

// A device name is a device in every folder: open, create and delete refuse
// it as they refuse a FIFO on POSIX.
TEST_F(DosFiles, DeviceNamesAreRefused) {
    for (const char* name : {"NUL", "CON", "nul.txt"}) {
        SCOPED_TRACE(name);
        uint16_t h = 0;
        for (uint8_t access : {0, 1, 2})
            EXPECT_EQ(dosOpenFile(name, access, h), DosAccessDenied) << int(access);
        EXPECT_EQ(dosCreateFile(name, 0, h), DosAccessDenied);
        EXPECT_EQ(dosDeleteFile(name), DosAccessDenied);
    }
    EXPECT_TRUE(hostNames().empty());
    // The host's open refuses a device too, should one come to the name
    // after the DOS layer looked.
    EXPECT_EQ(hostOpen("NUL", 0), -1);
}

// A symbolic link at a name is never written through: create refuses it,
// delete takes the link away and leaves its target. Making one needs the
// right to (an administrator, or developer mode); Wine's CreateSymbolicLinkW
// answers yes and makes none, which the link's attributes show.
TEST_F(DosFiles, CreateRefusesASymbolicLinkAndDeleteRemovesTheLinkOnly) {
    writeHost("target", "precious");
    std::wstring link = hostPath("LINK.TMP").wstring();
    bool made = CreateSymbolicLinkW(link.c_str(), L"target", SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    DWORD attributes = GetFileAttributesW(link.c_str());
    if (!made || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no symbolic link could be made here (its right is not held, or this is Wine)";
    uint16_t h = 0;
    EXPECT_EQ(dosCreateFile("link.tmp", 0, h), DosAccessDenied);
    EXPECT_EQ(readHost("target"), "precious");
    EXPECT_EQ(dosDeleteFile("LINK.TMP"), 0);
    EXPECT_EQ(hostNames(), std::set<std::string>{"target"});
}

// The files wine_files.py reads back from Linux, made in its folder
// (DOS_FILES_FOLDER): the temporary module's name, a create over the Unix
// symbolic link the script put at LINK.TMP, a file created and deleted.
TEST(WineFolder, FilesForLinuxToRead) {
    const char* folder = std::getenv("DOS_FILES_FOLDER");
    if (!folder) GTEST_SKIP() << "tests/machine/wine_files.py runs this under Wine";
    sim::reset();
    setDosDirectory(folder);
    uint16_t h = 0, done = 0;
    ASSERT_EQ(dosCreateFile("\xEA\xE7\xE1\xE0\xF0.\xE1\xF8\xF7", 0, h), 0);
    EXPECT_EQ(dosWriteFile(h, "module", 6, done), 0);
    EXPECT_EQ(dosCloseFile(h), 0);
    if (dosCreateFile("LINK.TMP", 0, h) == 0) {
        EXPECT_EQ(dosWriteFile(h, "module", 6, done), 0);
        EXPECT_EQ(dosCloseFile(h), 0);
    }
    ASSERT_EQ(dosCreateFile("GONE.TMP", 0, h), 0);
    EXPECT_EQ(dosCloseFile(h), 0);
    EXPECT_EQ(dosDeleteFile("GONE.TMP"), 0);
}

}  // namespace
