// DOS file services on the host's file system: what holds on every host.
// dos_files_test_posix.cpp and dos_files_test_windows.cpp hold what only
// one has (links, FIFOs, devices, permissions, a case-sensitive folder).

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tests/machine/host_folder.h"

namespace {

TEST_F(DosFiles, CreateWriteSeekReadDelete) {
    uint16_t h = 0, done = 0;
    ASSERT_EQ(dosCreateFile("DATA.BIN", 0, h), 0);
    EXPECT_GE(h, 5);
    EXPECT_EQ(dosWriteFile(h, "abcdef", 6, done), 0);
    EXPECT_EQ(done, 6);
    uint32_t position = 0;
    EXPECT_EQ(dosSeekFile(h, 0, 2, position), 0);
    EXPECT_EQ(position, 2u);
    EXPECT_EQ(readAll(h), "cdef");
    EXPECT_EQ(dosSeekFile(h, 2, -1, position), 0);
    EXPECT_EQ(position, 5u);
    EXPECT_EQ(dosSeekFile(h, 1, -3, position), 0);
    EXPECT_EQ(position, 2u);
    // A write of nothing cuts the file at the position.
    EXPECT_EQ(dosWriteFile(h, "", 0, done), 0);
    EXPECT_EQ(dosCloseFile(h), 0);
    EXPECT_EQ(readHost("DATA.BIN"), "ab");
    EXPECT_EQ(dosCloseFile(h), DosInvalidHandle);
    EXPECT_EQ(dosDeleteFile("data.bin"), 0);
    EXPECT_TRUE(hostNames().empty());
    EXPECT_EQ(dosDeleteFile("data.bin"), DosFileNotFound);
}

TEST_F(DosFiles, CreateTruncatesAnExistingFileOfAnyCase) {
    writeHost("Module.Tmp", "old contents");
    uint16_t h = 0, done = 0;
    ASSERT_EQ(dosCreateFile("MODULE.TMP", 0, h), 0);
    EXPECT_EQ(dosWriteFile(h, "new", 3, done), 0);
    dosCloseFile(h);
    EXPECT_EQ(readHost("Module.Tmp"), "new");
    EXPECT_EQ(hostNames(), std::set<std::string>{"Module.Tmp"});
}

TEST_F(DosFiles, CreateNeverWritesTheFileANameLinkedTo) {
    writeHost("notes.txt", "my notes");
    std::filesystem::create_hard_link(hostPath("notes.txt"), hostPath("MODULE.TMP"));
    uint16_t h = 0, done = 0;
    ASSERT_EQ(dosCreateFile("MODULE.TMP", 0, h), 0);
    EXPECT_EQ(dosWriteFile(h, "module", 6, done), 0);
    EXPECT_EQ(dosCloseFile(h), 0);
    EXPECT_EQ(readHost("notes.txt"), "my notes");
    EXPECT_EQ(readHost("MODULE.TMP"), "module");
    EXPECT_EQ(hostNames(), (std::set<std::string>{"MODULE.TMP", "notes.txt"}));
}

TEST_F(DosFiles, DeleteLeavesAFileAnotherProcessPutAtItsName) {
    uint16_t h = 0;
    ASSERT_EQ(dosCreateFile("MINE.TMP", 0, h), 0);
    dosCloseFile(h);
    writeHost("theirs", "theirs");
    std::filesystem::rename(hostPath("theirs"), hostPath("MINE.TMP"));
    EXPECT_EQ(dosDeleteFile("MINE.TMP"), DosFileNotFound);
    EXPECT_EQ(readHost("MINE.TMP"), "theirs");
    // A second create makes the name the program's own again.
    ASSERT_EQ(dosCreateFile("MINE.TMP", 0, h), 0);
    dosCloseFile(h);
    EXPECT_EQ(dosDeleteFile("MINE.TMP"), 0);
    EXPECT_TRUE(hostNames().empty());
}

// A name created twice is the program's own as the second file: delete
// removes it. (The first file still has the name while the second is made,
// so the two are different files.)
TEST_F(DosFiles, ANameCreatedAgainIsDeleted) {
    uint16_t h = 0, done = 0;
    ASSERT_EQ(dosCreateFile("TWICE.TMP", 0, h), 0);
    dosCloseFile(h);
    ASSERT_EQ(dosCreateFile("TWICE.TMP", 0, h), 0);
    EXPECT_EQ(dosWriteFile(h, "second", 6, done), 0);
    dosCloseFile(h);
    EXPECT_EQ(readHost("TWICE.TMP"), "second");
    EXPECT_EQ(dosDeleteFile("TWICE.TMP"), 0);
    EXPECT_TRUE(hostNames().empty());
}

// The file made beside a name: in that name's own folder, hidden, a new
// name for each, made exclusively: a file already at the next name is
// passed over and left as it was.
TEST(FileBeside, InTheNamesOwnFolderUnderAHiddenNameOfItsOwn) {
    sim::reset();  // the machine's folder, of this test's own
    std::string dir = sim::directory() + "/sub";
    std::filesystem::create_directories(utf8Path(dir));
    struct Case {
        std::string path, folder;
    };
    for (const Case& c : {Case{dir + "/out.mkv", dir + "/"}, Case{dir + "/../x.fli", dir + "/../"},
                          Case{"name-in-the-current-folder", ""}}) {
        SCOPED_TRACE(c.path);
        unsigned made = 0;
        std::string first, second;
        int a = hostOpenBeside(c.path, "tag.", false, made, first);
        ASSERT_GE(a, 0);
        std::string taken = first.substr(0, first.rfind('-') + 1) + std::to_string(made);
        std::ofstream(utf8Path(taken)) << "someone's";
        int b = hostOpenBeside(c.path, "tag.", false, made, second);
        ASSERT_GE(b, 0);
        EXPECT_NE(second, taken);
        for (const std::string& made : {first, second}) {
            EXPECT_EQ(made.substr(0, c.folder.size()), c.folder);
            std::string name = made.substr(c.folder.size());
            EXPECT_EQ(name.find('/'), std::string::npos) << made;
            EXPECT_EQ(name.substr(0, 5), ".tag.") << made;
        }
        EXPECT_EQ(hostWrite(b, "mine", 4), 4);
        hostClose(a);
        hostClose(b);
        std::ifstream in(utf8Path(taken));
        std::string kept;
        std::getline(in, kept);
        in.close();
        EXPECT_EQ(kept, "someone's");
        EXPECT_TRUE(hostRemove(first));
        EXPECT_TRUE(hostRemove(second));
        EXPECT_TRUE(hostRemove(taken));
    }
}

TEST_F(DosFiles, NamesAreCodePage437MatchedWithoutAsciiCase) {
    // EAh E7h E1h E0h F0h 2Eh E1h F8h F7h: Greek letters and symbols.
    const char dosName[] = "\xEA\xE7\xE1\xE0\xF0.\xE1\xF8\xF7";
    uint16_t h = 0;
    ASSERT_EQ(dosCreateFile(dosName, 0, h), 0);
    dosCloseFile(h);
    EXPECT_EQ(hostNames(), std::set<std::string>{"Ωτßα≡.ß°≈"});
    EXPECT_EQ(dosOpenFile(dosName, 0, h), 0);
    dosCloseFile(h);
    EXPECT_EQ(dosDeleteFile(dosName), 0);
    EXPECT_TRUE(hostNames().empty());

    writeHost("ÄÉtest.txt", "x");
    struct Case {
        const char* name;
        uint16_t error;
    };
    // 8Eh is Ä and 90h É.
    for (Case c : {Case{"\x8E\x90TEST.TXT", 0}, Case{"\x8E\x90test.TXT", 0},
                   Case{"missing\\x.txt", DosPathNotFound}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dosOpenFile(c.name, 0, h), c.error);
        if (c.error == 0) dosCloseFile(h);
    }
}

TEST_F(DosFiles, ReadOnlyFileIsRefusedForWritingEvenToRoot) {
    writeHost("KELDNFO.000", "data");
    setReadOnly("KELDNFO.000", true);
    uint16_t h = 0, done = 0;
    struct Case {
        uint8_t mode;
        uint16_t error;
    };
    for (Case c :
         {Case{0, 0}, Case{1, DosAccessDenied}, Case{2, DosAccessDenied}, Case{3, DosInvalidAccessCode}}) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(dosOpenFile("keldnfo.000", c.mode, h), c.error);
        if (c.error == 0) {
            EXPECT_EQ(dosWriteFile(h, "x", 1, done), DosAccessDenied);  // opened for reading
            dosCloseFile(h);
        }
    }
    EXPECT_EQ(dosCreateFile("KELDNFO.000", 0, h), DosAccessDenied);
    EXPECT_EQ(dosDeleteFile("KELDNFO.000"), DosAccessDenied);
    EXPECT_EQ(readHost("KELDNFO.000"), "data");
    setReadOnly("KELDNFO.000", false);  // for the folder's removal on Windows
}

// A file created read-only, new or over a writable one.
TEST_F(DosFiles, CreatedReadOnlyStaysWritableThroughItsHandle) {
    writeHost("OVER.DAT", "old");
    for (const char* name : {"RO.DAT", "OVER.DAT"}) {
        SCOPED_TRACE(name);
        uint16_t h = 0, again = 0, done = 0;
        ASSERT_EQ(dosCreateFile(name, 1, h), 0);
        EXPECT_EQ(dosWriteFile(h, "kept", 4, done), 0);
        EXPECT_EQ(dosCloseFile(h), 0);
        EXPECT_EQ(dosOpenFile(name, 2, again), DosAccessDenied);
        EXPECT_EQ(readHost(name), "kept");
        setReadOnly(name, false);
    }
}

TEST_F(DosFiles, HandlesRunOutAtTwenty) {
    uint16_t h = 0;
    char name[] = "F?";
    for (int i = 5; i < 20; ++i) {
        name[1] = char('A' + i);
        ASSERT_EQ(dosCreateFile(name, 0, h), 0);
    }
    EXPECT_EQ(dosCreateFile("ONEMORE", 0, h), DosTooManyOpenFiles);
    EXPECT_EQ(dosOpenFile("FF", 0, h), DosTooManyOpenFiles);
}

TEST_F(DosFiles, InvalidHandlesAndAccess) {
    uint16_t h = 0, done = 0;
    uint32_t position = 0;
    char byte = 0;
    for (uint16_t bad : {7, 20, 999}) {
        EXPECT_EQ(dosReadFile(bad, &byte, 1, done), DosInvalidHandle);
        EXPECT_EQ(dosWriteFile(bad, &byte, 1, done), DosInvalidHandle);
        EXPECT_EQ(dosSeekFile(bad, 0, 0, position), DosInvalidHandle);
        EXPECT_EQ(dosCloseFile(bad), DosInvalidHandle);
    }
    writeHost("W", "w");
    ASSERT_EQ(dosOpenFile("W", 1, h), 0);
    EXPECT_EQ(dosReadFile(h, &byte, 1, done), DosAccessDenied);
    dosCloseFile(h);
    std::filesystem::create_directory(hostPath("SUB"));
    EXPECT_EQ(dosOpenFile("SUB", 0, h), DosAccessDenied);
    EXPECT_EQ(dosCreateFile("SUB", 0, h), DosAccessDenied);
    EXPECT_EQ(dosDeleteFile("SUB"), DosAccessDenied);
    EXPECT_EQ(dosOpenFile("NOFILE", 0, h), DosFileNotFound);
}

TEST_F(DosFiles, ShortReadAtEndOfFile) {
    writeHost("SHORT", "12345");
    uint16_t h = 0, done = 0;
    char buffer[128];
    ASSERT_EQ(dosOpenFile("SHORT", 2, h), 0);
    EXPECT_EQ(dosReadFile(h, buffer, 128, done), 0);
    EXPECT_EQ(done, 5);
    EXPECT_EQ(dosReadFile(h, buffer, 128, done), 0);
    EXPECT_EQ(done, 0);
}

TEST_F(DosFiles, InjectedFaults) {
    writeHost("F", "0123456789");
    sim::failFile(sim::FileOp::Read, DosReadFault, 2);
    sim::failFile(sim::FileOp::Seek, 0x1F);
    uint16_t h = 0, done = 0;
    uint32_t position = 0;
    char buffer[10];
    ASSERT_EQ(dosOpenFile("F", 0, h), 0);
    EXPECT_EQ(dosReadFile(h, buffer, 2, done), 0);
    EXPECT_EQ(dosReadFile(h, buffer, 2, done), DosReadFault);  // the second read only
    EXPECT_EQ(dosReadFile(h, buffer, 2, done), 0);
    EXPECT_EQ(std::string(buffer, done), "23");
    EXPECT_EQ(dosSeekFile(h, 0, 0, position), 0x1F);  // every seek
    EXPECT_EQ(dosSeekFile(h, 0, 0, position), 0x1F);

    sim::failFile(sim::FileOp::Write, 0, 1);  // fewer bytes than given
    ASSERT_EQ(dosCreateFile("OUT", 0, h), 0);
    EXPECT_EQ(dosWriteFile(h, "abcd", 4, done), 0);
    EXPECT_LT(done, 4);
    EXPECT_EQ(dosWriteFile(h, "abcd", 4, done), 0);
    EXPECT_EQ(done, 4);
}

TEST_F(DosFiles, ConsoleIsHandleOne) {
    uint16_t done = 0;
    EXPECT_EQ(dosWriteFile(StandardOutput, "Hi\r\n\x10", 5, done), 0);
    EXPECT_EQ(done, 5);
    EXPECT_EQ(sim::console(), "Hi\r\n\x10");
    sim::failConsole(0, 3);  // the third write on
    EXPECT_EQ(dosWriteFile(StandardOutput, "ok", 2, done), 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(dosWriteFile(StandardOutput, "short", 5, done), 0);
    EXPECT_LT(done, 5);
    sim::failConsole(DosWriteFault, 1);
    EXPECT_EQ(dosWriteFile(StandardOutput, "x", 1, done), DosWriteFault);
}

}  // namespace
