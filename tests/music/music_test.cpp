// The music on the simulated PC: the question and its answer, the device
// that answer selects (heard through the audio it renders), the temporary
// file, the memory check, and playback ending on every way out.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "intro/assets/assets.h"
#include "intro/control/intro.h"
#include "intro/music/music.h"
#include "machine/core.h"
#include "machine/cp437.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "machine/utf8_paths.h"
#include "minimod/minimod.h"
#include "tests/intro/intro_program.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t ModuleMemory = 56784;  // the module's bytes plus the player's records
const std::string Question = "Sound Blaster (Y/N)\r\n";
const std::string MemoryMessage = "Not Enough Free Memory For Sound\r\n";

std::string hostTempName() {
    std::string name;
    for (uint8_t c : {0xEA, 0xE7, 0xE1, 0xE0, 0xF0, 0x2E, 0xE1, 0xF8, 0xF7}) name += Cp437ToUtf8[c];
    return name;
}

std::vector<std::string> filesLeft() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(sim::directory()))
        names.push_back(utf8Name(e.path().filename()));
    return names;
}

// What a listener hears in the rendered samples.
enum class Heard { Silence, Speaker, SoundBlaster, Other };
const char* name(Heard h) {
    const char* names[] = {"silence", "PC speaker", "Sound Blaster", "other"};
    return names[int(h)];
}

Heard listen(const std::vector<int16_t>& samples) {
    std::set<int16_t> levels(samples.begin(), samples.end());
    bool bytes = std::all_of(samples.begin(), samples.end(), [](int16_t s) { return s % 256 == 0; });
    if (levels.size() <= 1) return Heard::Silence;
    if (levels.size() <= 16) return Heard::Speaker;
    return bytes && levels.size() >= 48 ? Heard::SoundBlaster : Heard::Other;
}

// A small program: the music starts, two seconds are heard, the music stops.
struct Observed {
    Heard heard = Heard::Other;
    bool audioOpen = false;
    bool fileWhilePlaying = false;
    uint32_t memoryTaken = 0;
    std::vector<int16_t> start;
};
Observed seen;

void musicOnly() {
    uint32_t before = sim::conventionalFree();
    startMusic();
    seen.memoryTaken = before - sim::conventionalFree();
    seen.audioOpen = sim::audioIsOpen();
    seen.start = sim::pullAudio(400);
    seen.heard = listen(sim::pullAudio(20000));
    seen.fileWhilePlaying = !filesLeft().empty();
    stopMusic();
    dosExit(0);
}

class Music : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        seen = Observed{};
    }
};

// ---------------------------------------------------------------------------
// The answer.

TEST_F(Music, TheAnswerChoosesTheDevice) {
    struct Case {
        const char* keys;
        std::vector<uint8_t> heldBefore;  // received before the question
        uint8_t typed;
        Heard heard;
    } cases[] = {
        {"Y", {}, 0x15, Heard::SoundBlaster},
        {"Shift+Y", {0x2A}, 0x15, Heard::SoundBlaster},
        {"N", {}, 0x31, Heard::Speaker},
        {"Enter", {}, 0x1C, Heard::Speaker},
        {"Escape", {}, 0x01, Heard::Speaker},
        {"the German layout's Y key (2Ch)", {}, 0x2C, Heard::Speaker},
        // typed and released before the question: port 60h holds 95h
        {"Y typed early", {0x15, 0x95}, 0, Heard::Speaker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        sim::reset();
        for (uint8_t code : c.heldBefore) sim::keyAtTime(0, code);
        if (c.typed) sim::typeKey(c.typed);
        EXPECT_EQ(sim::run(musicOnly), 0);
        EXPECT_EQ(sim::console(), Question);
        EXPECT_TRUE(seen.audioOpen);
        EXPECT_STREQ(name(seen.heard), name(c.heard));
        EXPECT_EQ(seen.memoryTaken, ModuleMemory);
        EXPECT_FALSE(seen.fileWhilePlaying);
        EXPECT_FALSE(sim::audioIsOpen());
        EXPECT_TRUE(filesLeft().empty());
    }
}

// Without an audio output there is no Sound Blaster: Y falls through to the
// speaker devices, and with nothing to play on the music is silent.
TEST_F(Music, NoAudioOutputPlaysSilently) {
    sim::setAudioAvailable(false);
    sim::typeKey(0x15);
    uint32_t free = sim::conventionalFree();
    EXPECT_EQ(sim::run(musicOnly), 0);
    EXPECT_EQ(sim::console(), Question);
    EXPECT_FALSE(seen.audioOpen);
    EXPECT_FALSE(DeviceTable[DeviceSoundBlaster].available);
    EXPECT_EQ(sim::conventionalFree(), free);
    EXPECT_TRUE(filesLeft().empty());
}

TEST_F(Music, PlaybackStartsWithoutAClick) {
    sim::typeKey(0x15);
    sim::run(musicOnly);
    ASSERT_EQ(seen.start.size(), 400u);
    // The first 20 ms rise from zero no faster than a straight ramp would.
    for (size_t i = 0; i < 200; ++i)
        ASSERT_LE(std::abs(seen.start[i]), int(32768 * i / 200)) << "sample " << i;
}

// ---------------------------------------------------------------------------
// Memory.

TEST_F(Music, ShortMemoryEndsWithTheMessage) {
    struct Case {
        uint32_t freeBytes;
        bool plays;
    } cases[] = {{ModuleMemory, true}, {ModuleMemory - 16, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        sim::reset();
        seen = Observed{};
        sim::setConventionalMemory(c.freeBytes);
        sim::typeKey(0x15);
        std::vector<uint8_t> modes;
        sim::onVideoMode([&](uint8_t m) { modes.push_back(m); });
        EXPECT_EQ(sim::run(musicOnly), 0);
        EXPECT_EQ(sim::console(), c.plays ? Question : Question + MemoryMessage);
        EXPECT_EQ(seen.audioOpen, c.plays);
        EXPECT_TRUE(modes.empty());
        EXPECT_TRUE(filesLeft().empty());
        EXPECT_FALSE(sim::audioIsOpen());
        EXPECT_EQ(sim::conventionalFree(), c.freeBytes);
    }
}

TEST_F(Music, ShortMemoryEndsTheIntroBeforeTheShow) {
    sim::setConventionalMemory(ModuleMemory - 1);
    sim::typeKey(0x31);
    std::vector<uint8_t> modes;
    sim::onVideoMode([&](uint8_t m) { modes.push_back(m); });
    EXPECT_EQ(runIntroProgram(), 0);
    EXPECT_EQ(sim::console(), Question + MemoryMessage);
    EXPECT_TRUE(modes.empty());
    EXPECT_EQ(sim::retraces(), 0u);
    EXPECT_TRUE(filesLeft().empty());
}

// ---------------------------------------------------------------------------
// The whole intro. The answer's key is held down (its release would end the
// show at once); another key at frame 300 ends the show.

struct Show {
    bool sawMode13 = false;
    bool audioDuringShow = false;
    Heard heard = Heard::Other;
    uint32_t freeDuringShow = 0;
};
Show show;

int runIntro(uint8_t answer) {
    show = Show{};
    sim::keyAtTime(0, answer);
    sim::onVideoMode([](uint8_t m) { show.sawMode13 |= m == 0x13; });
    sim::onRetrace([](uint64_t n, const uint8_t*, const uint8_t*) {
        if (n != 200) return;
        show.audioDuringShow = sim::audioIsOpen();
        show.heard = listen(sim::pullAudio(10000));
        show.freeDuringShow = sim::conventionalFree();
    });
    sim::keyAtFrame(300, 0x1E);
    sim::keyAtFrame(303, 0x9E);
    return runIntroProgram();
}

TEST_F(Music, TheShowPlaysAndStopsTheMusic) {
    EXPECT_EQ(runIntro(0x15), 0);
    EXPECT_EQ(sim::console().substr(0, Question.size()), Question);
    EXPECT_TRUE(show.sawMode13);
    EXPECT_TRUE(show.audioDuringShow);
    EXPECT_STREQ(name(show.heard), name(Heard::SoundBlaster));
    EXPECT_FALSE(sim::audioIsOpen());
    EXPECT_TRUE(filesLeft().empty());
}

// A fault on the temporary file or in the player's reading leaves the module
// unloaded (result 1): the question is still asked, the show runs silent,
// and stopMusic has nothing to stop.
TEST_F(Music, AFileFaultGivesASilentShow) {
    struct Case {
        const char* what;
        sim::FileOp op;
        uint16_t error;
    } cases[] = {
        {"create refused", sim::FileOp::Create, DosAccessDenied},
        {"write fails", sim::FileOp::Write, DosWriteFault},
        {"write is short (a full disk)", sim::FileOp::Write, 0},
        {"player cannot open", sim::FileOp::Open, DosFileNotFound},
        {"player cannot read", sim::FileOp::Read, DosReadFault},
    };
    ASSERT_EQ(runIntro(0x15), 0);
    uint32_t freeWhilePlaying = show.freeDuringShow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        sim::failFile(c.op, c.error, 1);
        EXPECT_EQ(runIntro(0x15), 0);
        EXPECT_EQ(sim::console().substr(0, Question.size()), Question);
        EXPECT_TRUE(show.sawMode13);
        EXPECT_GT(sim::retraces(), 300u);
        EXPECT_FALSE(show.audioDuringShow);
        EXPECT_EQ(show.freeDuringShow, freeWhilePlaying + ModuleMemory) << "the player holds nothing";
        EXPECT_FALSE(sim::audioIsOpen());
        EXPECT_TRUE(filesLeft().empty());
    }
}

TEST_F(Music, AnOldFileOfTheNameIsReplacedAndDeleted) {
    std::ofstream(utf8Path(sim::directory() + "/" + hostTempName())) << std::string(100000, 'x');
    sim::typeKey(0x15);
    EXPECT_EQ(sim::run(musicOnly), 0);
    EXPECT_STREQ(name(seen.heard), name(Heard::SoundBlaster));
    EXPECT_EQ(seen.memoryTaken, ModuleMemory) << "the player read exactly the module";
    EXPECT_TRUE(filesLeft().empty());
}

// What is at the temporary name and not this run's own file stays as it
// was: a user's file linked there, a symbolic link, a file put there during
// the question by another intro in the same folder (which this run then
// plays), also when this run could not make its own.
struct Planting {
    bool failCreate = false;
    bool planted = false;
};
Planting planting;

// Another process renames a module of its own onto the name just before the
// player opens it, as a second intro's create does.
uint16_t plantAtOpen(DosFileCall call) {
    if (call == DosFileCall::Create && planting.failCreate) return DosAccessDenied;
    if (call == DosFileCall::Open && !planting.planted) {
        std::string other = sim::directory() + "/other";
        std::ofstream(other, std::ios::binary)
            << std::string(reinterpret_cast<const char*>(ModuleImage), sizeof ModuleImage);
        fs::rename(other, utf8Path(sim::directory() + "/" + hostTempName()));
        planting.planted = true;
    }
    return 0;
}

std::string hostContents(const std::string& name) {
    std::ifstream in(utf8Path(sim::directory() + "/" + name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(Music, FilesThatAreNotTheIntrosOwnStay) {
    const std::string notes = "my notes",
                      module(reinterpret_cast<const char*>(ModuleImage), sizeof ModuleImage);
    enum Setup { HardLink, SymbolicLink, PlantedDuringQuestion, PlantedAfterFailedCreate };
    struct Case {
        const char* what;
        Setup setup;
        Heard heard;
        std::map<std::string, std::string> left;  // name: contents (through a link)
    } cases[] = {
        {"a hard link to the user's notes", HardLink, Heard::SoundBlaster, {{"notes", notes}}},
        {"a symbolic link to them",
         SymbolicLink,
         Heard::Silence,
         {{"notes", notes}, {hostTempName(), notes}}},
        {"another intro's file", PlantedDuringQuestion, Heard::SoundBlaster, {{hostTempName(), module}}},
        {"another intro's file, this run's create refused",
         PlantedAfterFailedCreate,
         Heard::SoundBlaster,
         {{hostTempName(), module}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        seen = Observed{};
        planting = Planting{};
        std::string temp = sim::directory() + "/" + hostTempName(), notesPath = sim::directory() + "/notes";
        std::ofstream(notesPath) << notes;
        if (c.setup == HardLink) fs::create_hard_link(notesPath, utf8Path(temp));
        if (c.setup == SymbolicLink) {
            std::error_code error;
            fs::create_symlink("notes", utf8Path(temp), error);
            if (error) {
                std::printf("left out: %s: %s\n", c.what, error.message().c_str());  // Wine makes none
                continue;
            }
        }
        if (c.setup >= PlantedDuringQuestion) {
            fs::remove(notesPath);
            planting.failCreate = c.setup == PlantedAfterFailedCreate;
            setDosFileFault(plantAtOpen);
        }
        sim::typeKey(0x15);
        EXPECT_EQ(sim::run(musicOnly), 0);
        EXPECT_STREQ(name(seen.heard), name(c.heard));
        std::map<std::string, std::string> left;
        for (const std::string& file : filesLeft()) left[file] = hostContents(file);
        EXPECT_EQ(left.size(), c.left.size());
        for (const auto& [file, contents] : c.left) EXPECT_TRUE(left[file] == contents) << file;
    }
}

// ---------------------------------------------------------------------------
// Every way out ends playback.

void musicThenRuntimeError() {
    startMusic();
    runtimeError(101, 1, 42);
}

void musicThenExitWithoutStop() {
    startMusic();
    dosExit(3);
}

void musicTwice() {
    startMusic();
    uint16_t result = 99;
    const uint8_t name[] = {3, 'a', 'b', 'c'};
    playModule(result, 0, 10000, 0, PlayLoop, name);
    seen.memoryTaken = result;
    stopMusic();
    stopMusic();
    dosExit(0);
}

TEST_F(Music, EveryWayOutStopsThePlayer) {
    struct Case {
        const char* what;
        void (*program)();
        int exitCode;
    } cases[] = {
        {"run-time error", musicThenRuntimeError, 101},
        {"exit without stopMusic", musicThenExitWithoutStop, 3},
        {"second play, double stop", musicTwice, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::reset();
        sim::typeKey(0x15);
        uint32_t free = sim::conventionalFree();
        EXPECT_EQ(sim::run(c.program), c.exitCode);
        EXPECT_FALSE(sim::audioIsOpen());
        EXPECT_EQ(sim::conventionalFree(), free);
        EXPECT_TRUE(filesLeft().empty());
    }
    EXPECT_EQ(seen.memoryTaken, uint32_t(PlayAlreadyPlaying));
}

}  // namespace
