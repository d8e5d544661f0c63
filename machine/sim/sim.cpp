// The sim backend: a PC whose time passes only while the program waits.
//
//   clock        virtual timer clocks from midnight; starts at 12:00:00
//   waits        backendWaitUntil jumps to its time; each poll of a clock or
//                of the keyboard ports lets 64 clocks pass, so a polling loop
//                always gets somewhere; an INT 16h wait on an empty buffer
//                types the next typeKey key at its time (the core releases
//                it), else lets time pass to the next timed key, or to the
//                core's deadline, else types Enter; time passes a frame at a
//                time on the way, so that each is scanned out; observers of
//                time passing are told of each step before it is taken
//   keys         keyAtTime bytes and keyDownAtTime / keyUpAtTime keys are
//                received when the clock reaches them, keyAtFrame bytes when
//                that frame begins (in any video mode)
//   display      each frame scanned out is shown to observers; one of mode
//                13h is counted and, when asked, recorded if it changed
//   console      handle 1's bytes are collected
//   faults       injected into DOS file calls and console writes
//
// The world is one struct, put back by reset(); the machine's own state is
// put back by machineReset().

#include "machine/sim/sim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/frame.h"
#include "machine/machine.h"

namespace sim {
namespace {

constexpr uint64_t PollClocks = 64;
constexpr uint64_t Noon = uint64_t(12 * 3600) * TimerInputHz;

uint64_t clocksFor(double seconds) { return uint64_t(std::llround(std::max(0.0, seconds) * TimerInputHz)); }

struct Fault {
    uint16_t error;
    int nth;  // 0: every call
};

// A byte as the keyboard sends it, or a key going down or up.
struct TimedKey {
    bool isByte;
    uint8_t byte;
    PcKey key;
    bool down;
    char32_t character;
};

void receive(const TimedKey& k) {
    if (k.isByte)
        keyboardReceive(k.byte);
    else
        keyboardKey(k.key, k.down, k.character);
}

struct World {
    uint64_t clock = Noon;
    uint64_t runStart = Noon;
    std::multimap<uint64_t, TimedKey> timedKeys;  // clocks after runStart
    std::multimap<uint64_t, uint8_t> frameKeys;   // frame number
    // Keys, each typed not before its clock after runStart.
    std::deque<std::pair<PcKey, uint64_t>> typedKeys;
    uint64_t retraces = 0;  // frames scanned out in mode 13h
    std::string console;
    std::vector<RetraceObserver> retraceObservers;
    std::vector<ScanObserver> scanObservers;
    std::vector<std::function<void(uint64_t, uint64_t)>> timeObservers, pollingObservers;
    bool recording = false;
    std::vector<ShownFrame> shown;
    std::vector<std::function<void(uint8_t)>> modeObservers;
    bool audioAvailable = true, audioOpen = false;
    int audioRate = 0;
    AudioPull audioPull = nullptr;
    std::multimap<FileOp, Fault> fileFaults;
    int fileCalls[7] = {};
    bool consoleFails = false;
    Fault consoleFault{0, 1};
    int consoleCalls = 0;
};
World world;
std::string tempDirectory;

void removeDirectory() {
    if (tempDirectory.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::u8string(tempDirectory.begin(), tempDirectory.end()), ignored);
    tempDirectory.clear();
}

// When the key of frame number n (1-based, from the run's start) arrives: as that frame begins.
uint64_t frameKeyClock(uint64_t n) { return frameStartClock(frameAtClock(world.runStart) + n); }

uint64_t nextKeyClock() {
    uint64_t key = world.timedKeys.empty() ? UINT64_MAX : world.runStart + world.timedKeys.begin()->first;
    uint64_t frameKey = world.frameKeys.empty() ? UINT64_MAX : frameKeyClock(world.frameKeys.begin()->first);
    return std::min(key, frameKey);
}

void advanceTo(uint64_t t) {
    if (t > world.clock && !world.timeObservers.empty()) {
        auto observers = world.timeObservers;
        for (auto& observe : observers) observe(world.clock, t);
    }
    for (;;) {
        uint64_t key = world.timedKeys.empty() ? UINT64_MAX : world.runStart + world.timedKeys.begin()->first;
        uint64_t next = nextKeyClock();
        if (next > t) break;
        world.clock = std::max(world.clock, next);
        if (next == key) {
            TimedKey timed = world.timedKeys.begin()->second;
            world.timedKeys.erase(world.timedKeys.begin());
            receive(timed);
        } else {
            uint8_t scanCode = world.frameKeys.begin()->second;
            world.frameKeys.erase(world.frameKeys.begin());
            keyboardReceive(scanCode);
        }
    }
    world.clock = std::max(world.clock, t);
}

uint16_t fileFault(DosFileCall call) {
    auto op = FileOp(int(call));
    int n = ++world.fileCalls[int(call)];
    auto [from, to] = world.fileFaults.equal_range(op);
    for (auto it = from; it != to; ++it) {
        const Fault& f = it->second;
        if (f.nth != 0 && f.nth != n) continue;
        if (f.error) return f.error;
        if (call == DosFileCall::Read || call == DosFileCall::Write) return ShortTransfer;
    }
    return 0;
}

// A new folder under a random name, only the owner's, made in the system's
// temporary folder (TMPDIR, else /tmp; on Windows TMP or TEMP), never
// anywhere else. Its name in UTF-8, as the machine's names are.
std::string makeFolder() {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    std::random_device entropy;
    for (int tries = 0; !error && tries < 100; ++tries) {
        char name[32];
        std::snprintf(name, sizeof name, "machine-sim-%08x", unsigned(entropy()));
        fs::path folder = base / name;
        if (fs::create_directory(folder, error)) {
            fs::permissions(folder, fs::perms::owner_all, error);
            std::u8string utf8 = folder.u8string();
            return std::string(utf8.begin(), utf8.end());
        }
    }
    throw std::runtime_error("cannot make the machine's folder in the temporary folder (TMPDIR): " +
                             (error ? error.message() : "every name tried was taken"));
}

}  // namespace

void reset() {
    std::string folder = makeFolder();
    removeDirectory();
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        std::atexit(removeDirectory);
        cleanupRegistered = true;
    }
    tempDirectory = folder;
    world = World{};
    machineReset();
    setDosDirectory(tempDirectory);
    setDosFileFault(fileFault);
}

void setConventionalMemory(uint32_t freeBytes) { memoryReset(freeBytes); }
void setXms(bool present, uint16_t freeKb) { xmsReset(present, freeKb); }
void setAudioAvailable(bool available) { world.audioAvailable = available; }
void setVgaMode13Supported(bool supported) { setMode13Supported(supported); }
const std::string& directory() { return tempDirectory; }

void setTimeOfDay(double secondsSinceMidnight) {
    world.clock = world.runStart = clocksFor(secondsSinceMidnight);
}

void keyAtFrame(uint64_t retrace, uint8_t scanCode) { world.frameKeys.emplace(retrace, scanCode); }
void keyAtTime(double seconds, uint8_t scanCode) {
    world.timedKeys.emplace(clocksFor(seconds), TimedKey{true, scanCode, 0, false, 0});
}
void keyDownAtTime(double seconds, PcKey key, char32_t character) {
    world.timedKeys.emplace(clocksFor(seconds), TimedKey{false, 0, key, true, character});
}
void keyUpAtTime(double seconds, PcKey key) {
    world.timedKeys.emplace(clocksFor(seconds), TimedKey{false, 0, key, false, 0});
}
void typeKey(PcKey key, double atSeconds) { world.typedKeys.emplace_back(key, clocksFor(atSeconds)); }

void failFile(FileOp op, uint16_t dosError, int nth) { world.fileFaults.emplace(op, Fault{dosError, nth}); }

void failConsole(uint16_t dosError, int nth) {
    world.consoleFails = true;
    world.consoleFault = Fault{dosError, std::max(nth, 1)};
}

void onScanFrame(ScanObserver observer) { world.scanObservers.push_back(std::move(observer)); }
void onRetrace(RetraceObserver observer) { world.retraceObservers.push_back(std::move(observer)); }
void onVideoMode(std::function<void(uint8_t)> observer) {
    world.modeObservers.push_back(std::move(observer));
}

void onTimePassing(std::function<void(uint64_t, uint64_t)> observer) {
    world.timeObservers.push_back(std::move(observer));
}
void onPollingUntil(std::function<void(uint64_t, uint64_t)> observer) {
    world.pollingObservers.push_back(std::move(observer));
}
uint64_t clock() { return world.clock; }

void recordShownFrames() { world.recording = true; }
const std::vector<ShownFrame>& shownFrames() { return world.shown; }

uint64_t retraces() { return world.retraces; }
double seconds() { return double(world.clock - world.runStart) / TimerInputHz; }
const std::string& console() { return world.console; }
uint8_t videoMode() { return currentVideoMode(); }
const uint8_t* screen() { return RealMemory + VideoMemory; }
const uint8_t* textCells() { return ::textCells(); }
int cursorRow() { return textCursorRow(); }
int cursorColumn() { return textCursorColumn(); }
const uint8_t* dac() { return dacColours(); }
uint32_t conventionalFree() { return largestFreeBytes(); }
uint16_t xmsHandlesInUse() { return xmsHandleCount(); }
bool audioIsOpen() { return world.audioOpen; }
int audioRate() { return world.audioRate; }

std::vector<int16_t> pullAudio(int count) {
    std::vector<int16_t> samples(size_t(std::max(count, 0)));
    if (world.audioOpen && world.audioPull && count > 0) world.audioPull(samples.data(), count);
    return samples;
}

int run(void (*program)(), const char* commandTail) {
    world.runStart = world.clock;
    world.retraces = 0;
    world.shown.clear();
    advanceTo(world.clock);
    return machineRun(program, commandTail ? commandTail : "");
}

void keepShowing(double seconds) {
    machineShowConsole();
    waitUntil(world.clock + clocksFor(seconds));
}

}  // namespace sim

// ---- The backend ----

uint64_t backendClock() { return sim::world.clock; }
void backendWaitUntil(uint64_t t) { sim::advanceTo(t); }
void backendPolling(uint64_t) { sim::advanceTo(sim::world.clock + sim::PollClocks); }
// As the host wakes for a key: time stops at the next scripted key on the
// way, and at the next frame boundary, so that each frame is scanned out.
void backendPollingUntil(uint64_t t) {
    auto observers = sim::world.pollingObservers;
    for (auto& observe : observers) observe(sim::world.clock, t);
    uint64_t boundary = frameStartClock(frameAtClock(sim::world.clock) + 1);
    sim::advanceTo(
        std::max(sim::world.clock + sim::PollClocks, std::min({t, sim::nextKeyClock(), boundary})));
}
void backendKeyboardPoll() { sim::advanceTo(sim::world.clock + sim::PollClocks); }

void backendVideoMode(uint8_t mode) {
    auto observers = sim::world.modeObservers;
    for (auto& observe : observers) observe(mode);
}

void backendPresent(const ScanFrame& frame) {
    auto& world = sim::world;
    uint64_t n = frameAtClock(world.clock) - frameAtClock(world.runStart);
    if (!world.scanObservers.empty()) {
        auto observers = world.scanObservers;
        for (auto& observe : observers) observe(n, frame);
    }
    if (frame.width != 320) return;
    ++world.retraces;
    if (world.recording && frame.changed) {
        constexpr size_t Pixels = 320 * 200, Levels = 768;
        world.shown.push_back(
            {n, sim::seconds(), {frame.pixels, frame.pixels + Pixels}, {frame.dac, frame.dac + Levels}});
    }
    if (world.retraceObservers.empty()) return;
    auto observers = world.retraceObservers;
    for (auto& observe : observers) observe(n, frame.pixels, frame.dac);
}

// Typed keys first, as they are meant for these waits; then time passes to
// the next timed key, or to the core's deadline; with none of these, Enter.
void backendWaitForKey(uint64_t notAfter) {
    auto& world = sim::world;
    // The display goes on while the program waits: time passes at most to
    // the next frame boundary, where the core scans out, before this returns.
    uint64_t until = std::min(notAfter, frameStartClock(frameAtClock(world.clock) + 1));
    if (!world.typedKeys.empty()) {
        uint64_t at = std::max(world.clock, world.runStart + world.typedKeys.front().second);
        if (at > until) return sim::advanceTo(until);
        sim::advanceTo(at);
        PcKey key = world.typedKeys.front().first;
        world.typedKeys.pop_front();
        return keyboardType(key);
    }
    if (!world.timedKeys.empty())
        return sim::advanceTo(
            std::min(until, std::max(world.clock, world.runStart + world.timedKeys.begin()->first)));
    if (notAfter != UINT64_MAX) return sim::advanceTo(until);
    keyboardType(EnterKey);
}

long backendConsoleWrite(const uint8_t* data, size_t count) {
    int n = ++sim::world.consoleCalls;
    if (sim::world.consoleFails && n >= sim::world.consoleFault.nth) {
        if (sim::world.consoleFault.error) return -long(sim::world.consoleFault.error);
        count = count > 0 ? count - 1 : 0;
    }
    sim::world.console.append(reinterpret_cast<const char*>(data), count);
    return long(count);
}

bool backendAudioAvailable() { return sim::world.audioAvailable; }

bool backendAudioOpen(int rate, void (*pull)(int16_t*, int)) {
    if (!sim::world.audioAvailable) return false;
    sim::world.audioOpen = true;
    sim::world.audioRate = rate;
    sim::world.audioPull = pull;
    return true;
}

void backendAudioClose() {
    sim::world.audioOpen = false;
    sim::world.audioPull = nullptr;
}

const char* backendAudioFailure() { return "none in this machine"; }
