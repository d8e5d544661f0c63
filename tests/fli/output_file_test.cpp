// The tools' output files (tools/fli/output_file.h) on the host's file
// system: the name holds the old file until the new one is whole, and then
// the new one, with nothing left beside it.

#include "tools/fli/output_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "machine/sim/sim.h"
#include "tests/machine/host_folder.h"

namespace {

namespace fs = std::filesystem;

struct OutputFiles : HostFolder {
    // The new file beside path written with bytes; false when it cannot be made.
    bool begin(const std::string& name, const std::string& bytes, OutputFile& out) {
        if (!openOutput(hostFile(name), out)) return false;
        return std::fwrite(bytes.data(), 1, bytes.size(), out.file) == bytes.size();
    }
    bool readOnly(const std::string& name) {
        return (fs::status(hostPath(name)).permissions() & fs::perms::owner_write) == fs::perms::none;
    }
};

TEST_F(OutputFiles, TheNameHoldsTheOldFileUntilTheNewOneIsFinished) {
    writeHost("out.fli", "old");
    OutputFile out;
    ASSERT_TRUE(begin("out.fli", "new", out));
    std::fflush(out.file);
    EXPECT_EQ(readHost("out.fli"), "old");
    EXPECT_EQ(hostNames().size(), 2u);
    ASSERT_TRUE(finishOutput(out));
    EXPECT_EQ(readHost("out.fli"), "new");
    EXPECT_EQ(hostNames(), std::set<std::string>{"out.fli"});
}

TEST_F(OutputFiles, AnAbandonedOutputLeavesTheNameAsItWas) {
    writeHost("out.fli", "old");
    OutputFile out;
    ASSERT_TRUE(begin("out.fli", "new", out));
    abandonOutput(out);
    EXPECT_EQ(readHost("out.fli"), "old");
    EXPECT_EQ(hostNames(), std::set<std::string>{"out.fli"});
    ASSERT_TRUE(begin("new.fli", "new", out));
    abandonOutput(out);
    EXPECT_EQ(hostNames(), std::set<std::string>{"out.fli"});
}

// The name's own file is never written: a file linked there stays as it was,
// and a read-only one is replaced by a read-only one.
TEST_F(OutputFiles, TheOldFileIsReplacedNeverWritten) {
    writeHost("notes.txt", "my notes");
    fs::create_hard_link(hostPath("notes.txt"), hostPath("linked.png"));
    writeHost("kept.png", "old");
    setReadOnly("kept.png", true);
    for (const char* name : {"linked.png", "kept.png"}) {
        SCOPED_TRACE(name);
        OutputFile out;
        ASSERT_TRUE(begin(name, "new", out));
        ASSERT_TRUE(finishOutput(out));
        EXPECT_EQ(readHost(name), "new");
    }
    EXPECT_EQ(readHost("notes.txt"), "my notes");
    EXPECT_EQ(fs::hard_link_count(hostPath("notes.txt")), 1u);
    EXPECT_TRUE(readOnly("kept.png"));
    EXPECT_FALSE(readOnly("linked.png"));
    EXPECT_EQ(hostNames(), (std::set<std::string>{"kept.png", "linked.png", "notes.txt"}));
    setReadOnly("kept.png", false);  // for the folder's removal on Windows
}

// A name beyond ASCII is that name on the disk (UTF-16 on Windows).
TEST_F(OutputFiles, NamesAreUtf8) {
    OutputFile out;
    ASSERT_TRUE(begin("Ωτßα≡.fli", "new", out));
    ASSERT_TRUE(finishOutput(out));
    EXPECT_EQ(hostNames(), std::set<std::string>{"Ωτßα≡.fli"});
}

}  // namespace
