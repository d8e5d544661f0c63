// fli2png and fli_encode where a POSIX system sets the scene: links and
// attributes at the outputs' names, the shell's limits (memory, file size,
// the command line's length), an endless input, signals.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/fli/fli2png_fixture.h"
#include "tests/machine/kept_attributes.h"
#include "tools/fli/fields.h"
#include "tools/fli/sample_frames.h"

namespace {

using namespace fli2png_test;

// More pictures than an FLI holds: refused in one line before any is read
// (the 65,536 named do not exist), no output made. A command line that long
// is a POSIX system's: Windows's holds 32,767 characters.
TEST_F(Fli2png, FliEncodeRefusesMorePicturesThanAnFliHolds) {
    Outcome r = encode("out.fli 3 $(yes x.png | head -n 65536)");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, "fli_encode: 65536 pictures; an FLI holds at most 65535 frames\n");
    EXPECT_FALSE(fs::exists(dir / "out.fli"));
    EXPECT_TRUE(hiddenFiles(dir).empty());
}

// fli_encode holds a few pictures, not all of them: 2,000 pictures encode
// under an address-space limit that 2,000 held pictures (130 MB) would break.
TEST_F(Fli2png, FliEncodeMemoryStaysAtAFewPictures) {
    writePng(dir / "one.png", sampleAnimation(1, 5)[0], PNG_INTERLACE_NONE);
    Outcome r = encode("out.fli 1 $(yes one.png | head -n 2000)", "ulimit -v 40000; ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> fli = reference::readFile(dir / "out.fli");
    ASSERT_GE(fli.size(), 128u);
    EXPECT_EQ(read16(&fli[6]), 2000);
    EXPECT_EQ(read32(&fli[0]), fli.size());
}

// An output's name may hold a link to someone's file: the tools put a new
// file at the name and leave the file linked to as it was.
TEST_F(Fli2png, OutputsReplaceLinksAtTheirNames) {
    std::vector<uint8_t> fli = encodeFli(sampleAnimation(2, 7), 5);
    reference::writeFile(dir / "in.fli", fli);
    writePng(dir / "a.png", sampleAnimation(2, 7)[0], PNG_INTERLACE_NONE);
    writePng(dir / "b.png", sampleAnimation(2, 7)[1], PNG_INTERLACE_NONE);
    fs::create_directories(dir / "out");
    struct Case {
        const char* what;
        fs::path output;
        bool hard;
        std::string command;
    } cases[] = {
        {"fli2png, a symbolic link", dir / "out" / "frame0001.png", false, "'" FLI2PNG_PATH "' in.fli out"},
        {"fli2png, a hard link", dir / "out" / "frame0002.png", true, "'" FLI2PNG_PATH "' in.fli out"},
        {"fli_encode, a symbolic link", dir / "out.fli", false,
         "'" FLI_ENCODE_PATH "' out.fli 5 a.png b.png"},
        {"fli_encode, a hard link", dir / "out.fli", true, "'" FLI_ENCODE_PATH "' out.fli 5 a.png b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reference::writeFile(dir / "notes.txt", {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'});
        fs::remove(c.output);
        if (c.hard)
            fs::create_hard_link(dir / "notes.txt", c.output);
        else
            fs::create_symlink(dir / "notes.txt", c.output);
        Outcome r = shell(c.command);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(slurp(dir / "notes.txt"), "my notes");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.output)));
        EXPECT_EQ(fs::hard_link_count(dir / "notes.txt"), 1u);
        if (c.output.extension() == ".fli")
            EXPECT_TRUE(reference::readFile(c.output) == fli);
        else
            EXPECT_EQ(readPng(c.output).width, 320u);
        EXPECT_TRUE(hiddenFiles(dir).empty());
        EXPECT_TRUE(hiddenFiles(dir / "out").empty());
    }
}

// A file an output replaces keeps what it had of its own: permissions,
// owner and group, ACL.
TEST_F(Fli2png, OutputsKeepTheReplacedFilesPermissionsOwnerAndAcl) {
    std::vector<FliFrame> frames = sampleAnimation(2, 7);
    reference::writeFile(dir / "in.fli", encodeFli(frames, 5));
    writePng(dir / "a.png", frames[0], PNG_INTERLACE_NONE);
    writePng(dir / "b.png", frames[1], PNG_INTERLACE_NONE);
    fs::create_directories(dir / "out");
    struct Tool {
        fs::path output;
        std::string command;
    };
    for (const Tool& tool : {Tool{dir / "out" / "frame0002.png", "'" FLI2PNG_PATH "' in.fli out"},
                             Tool{dir / "out.fli", "'" FLI_ENCODE_PATH "' out.fli 5 a.png b.png"}})
        for (const kept::Case& c : kept::cases()) {
            SCOPED_TRACE(tool.output.filename().string() + ", " + c.what);
            reference::writeFile(tool.output, {'o', 'l', 'd'});
            if (std::string why = c.give(tool.output); !why.empty()) {
                std::printf("left out: %s: %s\n", c.what, why.c_str());
                continue;
            }
            kept::Attributes old = kept::of(tool.output);
            Outcome r = shell(tool.command);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(kept::of(tool.output), old);
            EXPECT_NE(slurp(tool.output), "old");
            fs::remove(tool.output);
        }
}

TEST_F(Fli2png, FliEncodeTakesExactly65535Pictures) {
    writePng(dir / "one.png", sampleAnimation(1, 5)[0], PNG_INTERLACE_NONE);
    Outcome r = encode("out.fli 1 $(yes one.png | head -n 65535)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> fli = reference::readFile(dir / "out.fli");
    ASSERT_GE(fli.size(), 128u);
    EXPECT_EQ(read16(&fli[6]), 65535);
    EXPECT_EQ(read32(&fli[0]), fli.size());
}

// A signal ends each tool as it would by default, with nothing left beside
// its outputs; here each waits on a FIFO, so the end comes after the grace
// the tools get to end by themselves.
TEST_F(Fli2png, StopSignalsLeaveNothingBesideTheOutputs) {
    std::vector<FliFrame> frames = sampleAnimation(3, 2);
    std::vector<uint8_t> fli = encodeFli(frames, 5);
    writePng(dir / "a.png", frames[0], PNG_INTERLACE_NONE);
    std::string fifo = (dir / "fifo").string();
    auto spawn = [&](std::vector<std::string> args) {
        pid_t child = fork();
        if (child == 0) {
            for (int s = 1; s < NSIG; s++) std::signal(s, SIG_DFL);
            if (chdir(dir.c_str()) != 0) _exit(127);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return child;
    };
    auto waitFor = [](const std::function<bool()>& done) {
        auto started = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
            std::this_thread::yield();
        }
        return done();
    };
    for (int signal : {SIGTERM, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(dir / "out");
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // fli_encode waits to read its second picture, its output open beside
        // out.fli; the open for writing returns once it has opened the FIFO.
        pid_t child = spawn({FLI_ENCODE_PATH, "out.fli", "5", "a.png", "fifo"});
        int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        EXPECT_EQ(hiddenFiles(dir).size(), 1u);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        close(writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "fli_encode: status " << status;
        EXPECT_TRUE(hiddenFiles(dir).empty());
        EXPECT_FALSE(fs::exists(dir / "out.fli"));

        // fli2png waits for the rest of the file after the first frame.
        child = spawn({FLI2PNG_PATH, "fifo", "out"});
        writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        size_t firstFrame = 128 + read32(&fli[128]);
        ASSERT_EQ(write(writer, fli.data(), firstFrame), ssize_t(firstFrame));
        EXPECT_TRUE(waitFor([&] { return fs::exists(dir / "out" / "frame0001.png"); }));
        kill(child, signal);
        waitpid(child, &status, 0);
        close(writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "fli2png: status " << status;
        EXPECT_TRUE(hiddenFiles(dir / "out").empty());
    }
}

// A write that fails (here at the file-size limit, 8 KiB: the fifth frame's
// noise and the whole FLI exceed it) leaves the old file at the name, never
// an empty or partial one, and nothing beside it.
TEST_F(Fli2png, AFailedWriteLeavesTheOldFile) {
    std::vector<FliFrame> frames = sampleAnimation(9, 4);
    reference::writeFile(dir / "in.fli", encodeFli(frames, 7));
    fs::create_directories(dir / "out");
    for (int n = 1; n <= 10; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", n);
        reference::writeFile(dir / "out" / name, {'o', 'l', 'd'});
    }
    Outcome r = run("in.fli", dir / "out", "ulimit -f 16; ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.err,
        "fli2png: in.fli: cannot write " + (dir / "out" / "frame0005.png").string() + ": File too large\n");
    for (int n = 1; n <= 10; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", n);
        if (n < 5)
            EXPECT_EQ(readPng(dir / "out" / name).width, 320u) << name;
        else
            EXPECT_EQ(slurp(dir / "out" / name), "old") << name;
    }
    EXPECT_TRUE(hiddenFiles(dir / "out").empty());

    std::string args = "out.fli 7";
    for (size_t n = 0; n < frames.size(); n++) {
        writePng(dir / ("p" + std::to_string(n) + ".png"), frames[n], PNG_INTERLACE_NONE);
        args += " p" + std::to_string(n) + ".png";
    }
    reference::writeFile(dir / "out.fli", {'o', 'l', 'd'});
    r = encode(args, "ulimit -f 16; ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fli_encode: cannot write out.fli: File too large\n");
    EXPECT_EQ(slurp(dir / "out.fli"), "old");
    EXPECT_TRUE(hiddenFiles(dir).empty());
}

// An endless input that is not an FLI is refused at its header, under a
// memory limit that reading it whole would break, and leaves no folder.
TEST_F(Fli2png, RefusesAnEndlessInputAtItsHeader) {
    Outcome endless = run("/dev/zero", dir / "out", "ulimit -v 300000; ");
    EXPECT_EQ(endless.exitCode, 1);
    EXPECT_EQ(endless.err, "fli2png: /dev/zero: not an FLI file: magic 0000h, expected AF11h\n");
    run("/dev/zero", dir / "fresh");
    EXPECT_FALSE(fs::exists(dir / "fresh")) << "a refused input leaves no folder";
}

// Names of 255 bytes, a folder entry's most: the file made beside each fits
// too. (On Windows a path is limited to 260 characters, and so are the
// test's own calls.)
TEST_F(Fli2png, OutputsWithNamesAtTheFoldersLimit) {
    std::vector<FliFrame> frames = sampleAnimation(2, 3);
    writePng(dir / "a.png", frames[0], PNG_INTERLACE_NONE);
    std::string longFli = std::string(251, 'f') + ".fli";
    Outcome r = encode(longFli + " 5 a.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> fli = reference::readFile(dir / longFli);
    ASSERT_GE(fli.size(), 128u);
    EXPECT_EQ(read16(&fli[6]), 1);
    std::string longFolder(255, 'o');
    r = run(longFli, dir / longFolder);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readPng(dir / longFolder / "frame0002.png").width, 320u);
    EXPECT_TRUE(hiddenFiles(dir).empty());
    EXPECT_TRUE(hiddenFiles(dir / longFolder).empty());
}
}  // namespace
