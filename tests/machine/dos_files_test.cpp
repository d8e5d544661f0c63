// DOS file services on the host's file system.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "machine/host_files.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tests/machine/kept_attributes.h"

namespace {

class DosFiles : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }

    std::string hostFile(const std::string& name) {
        std::string path = sim::directory();
        path += '/';
        path += name;
        return path;
    }
    void writeHost(const std::string& name, const std::string& bytes) {
        std::ofstream(hostFile(name)) << bytes;
    }
    std::string readHost(const std::string& name) {
        std::ifstream in(hostFile(name));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::set<std::string> hostNames() {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(sim::directory()))
            names.insert(entry.path().filename());
        return names;
    }
    std::string readAll(uint16_t handle) {
        char buffer[256];
        uint16_t done = 0;
        EXPECT_EQ(dosReadFile(handle, buffer, sizeof buffer, done), 0);
        return std::string(buffer, done);
    }
};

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
    EXPECT_EQ(access(hostFile("DATA.BIN").c_str(), F_OK), -1);
    EXPECT_EQ(dosDeleteFile("data.bin"), DosFileNotFound);
}

TEST_F(DosFiles, CreateTruncatesAnExistingFileOfAnyCase) {
    writeHost("Module.Tmp", "old contents");
    uint16_t h = 0, done = 0;
    ASSERT_EQ(dosCreateFile("MODULE.TMP", 0, h), 0);
    EXPECT_EQ(dosWriteFile(h, "new", 3, done), 0);
    dosCloseFile(h);
    EXPECT_EQ(readHost("Module.Tmp"), "new");
    EXPECT_EQ(access(hostFile("MODULE.TMP").c_str(), F_OK), -1);
}

// Create puts a new file at the name: a hard link there loses only that
// name, and the file it shared stays as it was. Nothing is left beside it.
TEST_F(DosFiles, CreateNeverWritesTheFileANameLinkedTo) {
    writeHost("notes.txt", "my notes");
    ASSERT_EQ(link(hostFile("notes.txt").c_str(), hostFile("MODULE.TMP").c_str()), 0);
    uint16_t h = 0, done = 0;
    ASSERT_EQ(dosCreateFile("MODULE.TMP", 0, h), 0);
    EXPECT_EQ(dosWriteFile(h, "module", 6, done), 0);
    EXPECT_EQ(dosCloseFile(h), 0);
    EXPECT_EQ(readHost("notes.txt"), "my notes");
    EXPECT_EQ(readHost("MODULE.TMP"), "module");
    EXPECT_EQ(hostNames(), (std::set<std::string>{"MODULE.TMP", "notes.txt"}));
}

// Delete of a name the program created removes it only while it still names
// that file: another process's file put there since stays.
TEST_F(DosFiles, DeleteLeavesAFileAnotherProcessPutAtItsName) {
    uint16_t h = 0;
    ASSERT_EQ(dosCreateFile("MINE.TMP", 0, h), 0);
    dosCloseFile(h);
    writeHost("theirs", "theirs");
    ASSERT_EQ(rename(hostFile("theirs").c_str(), hostFile("MINE.TMP").c_str()), 0);
    EXPECT_EQ(dosDeleteFile("MINE.TMP"), DosFileNotFound);
    EXPECT_EQ(readHost("MINE.TMP"), "theirs");
    // A second create makes the name the program's own again.
    ASSERT_EQ(dosCreateFile("MINE.TMP", 0, h), 0);
    dosCloseFile(h);
    EXPECT_EQ(dosDeleteFile("MINE.TMP"), 0);
    EXPECT_TRUE(hostNames().empty());
}

// A name created twice is the program's own as the second file: delete
// removes it. The first stays open meanwhile, so the second cannot be given
// the first one's inode number.
TEST_F(DosFiles, ANameCreatedAgainIsDeleted) {
    uint16_t first = 0, second = 0;
    ASSERT_EQ(dosCreateFile("TWICE.TMP", 0, first), 0);
    struct stat before, after;
    ASSERT_EQ(stat(hostFile("TWICE.TMP").c_str(), &before), 0);
    ASSERT_EQ(dosCreateFile("TWICE.TMP", 0, second), 0);
    ASSERT_EQ(stat(hostFile("TWICE.TMP").c_str(), &after), 0);
    ASSERT_NE(before.st_ino, after.st_ino);
    dosCloseFile(second);
    EXPECT_EQ(dosDeleteFile("TWICE.TMP"), 0);
    EXPECT_TRUE(hostNames().empty());
    dosCloseFile(first);
}

// Create over a file keeps what the file had of its own.
TEST_F(DosFiles, CreateKeepsTheReplacedFilesPermissionsOwnerAndAcl) {
    for (const kept::Case& c : kept::cases()) {
        SCOPED_TRACE(c.what);
        writeHost("KEPT.DAT", "old");
        if (std::string why = c.give(hostFile("KEPT.DAT")); !why.empty()) {
            std::printf("left out: %s: %s\n", c.what, why.c_str());
            continue;
        }
        kept::Attributes old = kept::of(hostFile("KEPT.DAT"));
        uint16_t h = 0, done = 0;
        ASSERT_EQ(dosCreateFile("KEPT.DAT", 0, h), 0);
        EXPECT_EQ(dosWriteFile(h, "new", 3, done), 0);
        dosCloseFile(h);
        EXPECT_EQ(readHost("KEPT.DAT"), "new");
        EXPECT_EQ(kept::of(hostFile("KEPT.DAT")), old);
        std::filesystem::remove(hostFile("KEPT.DAT"));
    }
}

// The file made beside a name: in that name's own folder, hidden, a new
// name for each.
TEST(FileBeside, InTheNamesOwnFolderUnderAHiddenName) {
    sim::reset();  // the machine's folder, of this test's own
    std::string dir = sim::directory() + "/sub";
    std::filesystem::create_directories(dir);
    struct Case {
        std::string path, folder;
    };
    for (const Case& c : {Case{dir + "/out.mkv", dir + "/"}, Case{dir + "/../x.fli", dir + "/../"},
                          Case{"name-in-the-current-folder", ""}}) {
        SCOPED_TRACE(c.path);
        unsigned made = 0;
        std::string first, second;
        int a = hostOpenBeside(c.path, "tag.", false, made, first);
        int b = hostOpenBeside(c.path, "tag.", false, made, second);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        EXPECT_NE(first, second);
        for (const std::string& made : {first, second}) {
            EXPECT_EQ(made.substr(0, c.folder.size()), c.folder);
            std::string name = made.substr(c.folder.size());
            EXPECT_EQ(name.find('/'), std::string::npos) << made;
            EXPECT_EQ(name.substr(0, 5), ".tag.") << made;
        }
        hostClose(a);
        hostClose(b);
        EXPECT_TRUE(hostRemove(first));
        EXPECT_TRUE(hostRemove(second));
    }
}

TEST_F(DosFiles, NamesAreCodePage437MatchedWithoutAsciiCase) {
    // EAh E7h E1h E0h F0h 2Eh E1h F8h F7h: Greek letters and symbols.
    const char dosName[] = "\xEA\xE7\xE1\xE0\xF0.\xE1\xF8\xF7";
    uint16_t h = 0;
    ASSERT_EQ(dosCreateFile(dosName, 0, h), 0);
    dosCloseFile(h);
    EXPECT_EQ(access(hostFile("Ωτßα≡.ß°≈").c_str(), F_OK), 0);
    EXPECT_EQ(dosOpenFile(dosName, 0, h), 0);
    dosCloseFile(h);
    EXPECT_EQ(dosDeleteFile(dosName), 0);

    writeHost("ÄÉtest.txt", "x");
    struct Case {
        const char* name;
        uint16_t error;
    };
    // 8Eh is Ä and 84h ä: letters outside ASCII keep their case.
    for (Case c : {Case{"\x8E\x90TEST.TXT", 0}, Case{"\x8E\x90test.TXT", 0},
                   Case{"\x84\x90TEST.TXT", DosFileNotFound}, Case{"missing\\x.txt", DosPathNotFound}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dosOpenFile(c.name, 0, h), c.error);
        if (c.error == 0) dosCloseFile(h);
    }
}

TEST_F(DosFiles, ExactSpellingWinsOverOtherCases) {
    writeHost("readme", "lower");
    writeHost("README", "upper");
    uint16_t h = 0;
    ASSERT_EQ(dosOpenFile("README", 0, h), 0);
    EXPECT_EQ(readAll(h), "upper");
    dosCloseFile(h);
    ASSERT_EQ(dosOpenFile("ReadMe", 0, h), 0);
    EXPECT_EQ(readAll(h), "upper");  // no exact match: the first in order
    dosCloseFile(h);
}

TEST_F(DosFiles, ReadOnlyFileIsRefusedForWritingEvenToRoot) {
    writeHost("KELDNFO.000", "data");
    chmod(hostFile("KELDNFO.000").c_str(), 0444);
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
}

TEST_F(DosFiles, CreatedReadOnlyStaysWritableThroughItsHandle) {
    uint16_t h = 0, again = 0, done = 0;
    ASSERT_EQ(dosCreateFile("RO.DAT", 1, h), 0);
    EXPECT_EQ(dosWriteFile(h, "kept", 4, done), 0);
    EXPECT_EQ(dosCloseFile(h), 0);
    EXPECT_EQ(dosOpenFile("RO.DAT", 2, again), DosAccessDenied);
    EXPECT_EQ(readHost("RO.DAT"), "kept");
}

TEST_F(DosFiles, CreateDoesNotFollowASymbolicLink) {
    writeHost("target", "precious");
    ASSERT_EQ(symlink(hostFile("target").c_str(), hostFile("LINK.TMP").c_str()), 0);
    ASSERT_EQ(symlink(hostFile("nowhere").c_str(), hostFile("DANGLING").c_str()), 0);
    uint16_t h = 0;
    EXPECT_EQ(dosCreateFile("link.tmp", 0, h), DosAccessDenied);
    EXPECT_EQ(dosCreateFile("DANGLING", 0, h), DosAccessDenied);
    EXPECT_EQ(readHost("target"), "precious");
    EXPECT_EQ(access(hostFile("nowhere").c_str(), F_OK), -1);
}

// A symbolic link to a regular file is that file for open (a keldnfo.000
// that is a link plays), in every access mode.
TEST_F(DosFiles, OpenFollowsASymbolicLinkToARegularFile) {
    struct Case {
        uint8_t mode;
        const char* read;   // what the handle reads (write only: nothing)
        const char* after;  // the target after writing "W" through the handle
    } cases[] = {{0, "data", "data"}, {1, nullptr, "Wata"}, {2, "data", "dataW"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        writeHost("real.fli", "data");
        unlink(hostFile("KELDNFO.000").c_str());
        ASSERT_EQ(symlink("real.fli", hostFile("KELDNFO.000").c_str()), 0);
        uint16_t h = 0, done = 0;
        ASSERT_EQ(dosOpenFile("keldnfo.000", c.mode, h), 0);
        if (c.read) {
            EXPECT_EQ(readAll(h), c.read);
        }
        dosWriteFile(h, "W", 1, done);
        dosCloseFile(h);
        EXPECT_EQ(readHost("real.fli"), c.after);
    }
}

// DOS has no FIFOs or devices: a call that met one would block, act on the
// device or remove it. Open (every access), create and delete refuse them as
// they refuse a directory.
TEST_F(DosFiles, OnlyRegularFilesOpen) {
    ASSERT_EQ(mkfifo(hostFile("FIFO").c_str(), 0666), 0);
    ASSERT_EQ(mkdir(hostFile("DIR").c_str(), 0777), 0);
    ASSERT_EQ(symlink("/dev/zero", hostFile("DEVICE").c_str()), 0);
    for (const char* name : {"FIFO", "DIR", "DEVICE"}) {
        uint16_t h = 0;
        for (uint8_t access : {0, 1, 2})
            EXPECT_EQ(dosOpenFile(name, access, h), DosAccessDenied) << name << int(access);
        EXPECT_EQ(dosCreateFile(name, 0, h), DosAccessDenied) << name;
    }
    // A link is only a name: deleting it leaves the device alone.
    EXPECT_EQ(dosDeleteFile("FIFO"), DosAccessDenied);
    EXPECT_EQ(dosDeleteFile("DIR"), DosAccessDenied);
    EXPECT_EQ(dosDeleteFile("DEVICE"), 0);
    struct stat st;
    ASSERT_EQ(lstat(hostFile("FIFO").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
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
    mkdir(hostFile("SUB").c_str(), 0755);
    EXPECT_EQ(dosOpenFile("SUB", 0, h), DosAccessDenied);
    EXPECT_EQ(dosCreateFile("SUB", 0, h), DosAccessDenied);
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

// A write that meets the file-size limit (ulimit -f) ends short, as at a
// full disk, rather than ending the program. The limit is set in a child.
TEST_F(DosFiles, AFileSizeLimitEndsAWriteShort) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        static char bytes[10000];
        uint16_t h = 0, done = 0;
        if (dosCreateFile("BIG", 0, h) != 0) _exit(1);
        if (dosWriteFile(h, bytes, sizeof bytes, done) != 0) _exit(2);
        _exit(done == 4096 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: create failed, 2: write failed, 3: not 4,096 bytes written";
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
