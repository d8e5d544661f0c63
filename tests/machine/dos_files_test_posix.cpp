// DOS file services on a POSIX host: links, FIFOs and devices, permissions,
// owners and ACLs, a case-sensitive folder, the file-size limit.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tests/machine/host_folder.h"
#include "tests/machine/kept_attributes.h"

namespace {

// Letters outside ASCII keep their case (Windows's folders ignore it).
TEST_F(DosFiles, LettersOutsideAsciiKeepTheirCase) {
    writeHost("ÄÉtest.txt", "x");
    uint16_t h = 0;
    EXPECT_EQ(dosOpenFile("\x84\x90TEST.TXT", 0, h), DosFileNotFound);  // 84h is ä
}

TEST_F(DosFiles, ExactSpellingWinsOverOtherCases) {
    writeHost("readme", "lower");
    writeHost("README", "upper");
    struct Case {
        const char* name;
        const char* read;
    };
    // No exact match: the first in order.
    for (Case c : {Case{"README", "upper"}, Case{"readme", "lower"}, Case{"ReadMe", "upper"}}) {
        SCOPED_TRACE(c.name);
        uint16_t h = 0;
        ASSERT_EQ(dosOpenFile(c.name, 0, h), 0);
        EXPECT_EQ(readAll(h), c.read);
        dosCloseFile(h);
    }
}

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

}  // namespace
