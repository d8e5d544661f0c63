#pragma once
// The simulated PC for tests: virtual time that advances only while the
// program waits, a scripted world, and what a person would have seen.
//
//   sim::reset();                       // power-on state, default world
//   sim::keyAtFrame(100, 0x1E);         // 'A' pressed as frame 100 begins ...
//   sim::keyAtFrame(103, 0x9E);         // ... and released
//   int code = sim::run(introMain);     // runs the program to its exit
//   sim::console();                     // the bytes it wrote to standard output

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/pc_keys.h"

struct ScanFrame;  // machine/frame.h

namespace sim {

// The machine in its power-on state: video mode 03h, default DAC, empty
// keyboard buffer, time 12:00:00, 560 KiB of conventional memory free, an XMS
// driver with 15 MiB free, audio available, the current directory a fresh
// empty temporary directory (in TMPDIR, else /tmp), no faults, no keys, no
// observers, no record. Throws std::runtime_error when that directory cannot
// be made.
void reset();

// ---- The world ----
void setConventionalMemory(uint32_t freeBytes);
void setXms(bool present, uint16_t freeKb = 15360);
void setAudioAvailable(bool available);
void setTimeOfDay(double secondsSinceMidnight);  // before run()
void setVgaMode13Supported(bool supported);      // the functionality table's bit
// The current directory of the program (created by reset(), removed by the next reset()).
const std::string& directory();

// Keys: scan code set 1 bytes as the keyboard sends them, delivered as IRQ 1
// at the given moment, outside the rules of keys (keyboardReceive).
void keyAtFrame(uint64_t retrace, uint8_t scanCode);  // as frame number N (1-based) begins
void keyAtTime(double seconds, uint8_t scanCode);     // seconds of virtual time after run() began
// A key of the PC going down (again: a repeat) or up at the given moment, as
// a backend that knows the key's place passes it (keyboardKey), with the
// character the user's layout types with it (0: the US layout's).
void keyDownAtTime(double seconds, PcKey key, char32_t character = 0);
void keyUpAtTime(double seconds, PcKey key);
// A key typed (keyboardType: down, and up once the program has read it or a
// moment later) for whenever a program waits in INT 16h with an empty
// buffer; consumed in order. With none left, such a wait lets time pass to
// the next keyAtTime or keyDownAtTime key, and with none of those either it
// gets Enter. A key typed with atSeconds is not typed before that much
// virtual time after run() began: the wait lets time pass to it, as a person
// takes time to answer.
void typeKey(PcKey key, double atSeconds = 0);

// Faults. Each makes the n-th (1-based) call of that kind fail with the DOS
// error given; 0 fails every call from the first. Calls are counted from
// reset(). A Read or Write fault with dosError 0 moves fewer bytes than asked
// (half of them) and reports success, as DOS does at the end of a file or of
// the disk.
enum class FileOp { Create, Open, Read, Write, Seek, Close, Delete };
void failFile(FileOp op, uint16_t dosError, int nth = 0);
// Console writes fail from the n-th on (1-based): with dosError 0, DOS writes
// fewer bytes than given.
void failConsole(uint16_t dosError, int nth = 1);

// ---- What a person would see ----
// The display scans out at every frame (70.086 Hz), whether or not the
// program waits for retraces, in either mode. Frames are numbered from the
// run's start: frame 1 begins at the first frame boundary after run() began
// (a key of keyAtFrame(N) arrives as frame N begins).
// Called at every frame scanned out, in either mode, with its number.
using ScanObserver = std::function<void(uint64_t retrace, const ScanFrame& frame)>;
void onScanFrame(ScanObserver observer);
// Called at every frame scanned out in mode 13h, with its number.
using RetraceObserver = std::function<void(uint64_t retrace, const uint8_t* screen, const uint8_t* dac)>;
void onRetrace(RetraceObserver observer);
// Called whenever a video mode is set.
void onVideoMode(std::function<void(uint8_t mode)> observer);

// The record of mode 13h frames shown: after recordShownFrames(), every one
// scanned out that differs from the frame before it (the first one after a
// mode set always), with the number and time of the frame at which it
// appeared.
struct ShownFrame {
    uint64_t retrace;             // the frame's number
    double seconds;               // since run() began
    std::vector<uint8_t> screen;  // the 64,000 pixels
    std::vector<uint8_t> dac;     // 768 levels, 6-bit
};
void recordShownFrames();
const std::vector<ShownFrame>& shownFrames();

// Called as virtual time is about to pass from clock from to clock to
// (timer clocks since midnight), before anything due in between arrives:
// whatever the program did is done, and nothing it does falls between. A
// recorder draws the text screen's frames and pulls the sound of that span.
void onTimePassing(std::function<void(uint64_t from, uint64_t to)> observer);
// Called when the program polls a clock that cannot change before t
// (backendPollingUntil), at clock now: how long the core lets the backend
// sleep. The sim itself stops at every frame boundary on the way.
void onPollingUntil(std::function<void(uint64_t now, uint64_t t)> observer);
uint64_t clock();  // the clock now (timer clocks since midnight)

uint64_t retraces();           // frames scanned out in mode 13h so far in this run
double seconds();              // virtual seconds since run() began
const std::string& console();  // bytes written to standard output
uint8_t videoMode();
const uint8_t* screen();  // the 64 KiB video segment now
// Text mode: the 80 x 25 cells now (character, attribute), and the cursor.
const uint8_t* textCells();
int cursorRow();
int cursorColumn();
const uint8_t* dac();         // 768 bytes, 6-bit
uint32_t conventionalFree();  // largest free conventional block, bytes
uint16_t xmsHandlesInUse();
bool audioIsOpen();
int audioRate();  // the open stream's samples a second
// Renders count samples from the open audio stream (the device's pull).
std::vector<int16_t> pullAudio(int count);

// Runs a program to its exit; returns the exit code. commandTail is what DOS
// would pass after the program's name.
int run(void (*program)(), const char* commandTail = "");
// After run(): the display goes on for seconds of virtual time, scanning out
// the last screen at each frame boundary, as a monitor shows it once the
// program has ended (one that ended in mode 13h: text mode, with what it
// wrote to the console, machineShowConsole).
void keepShowing(double seconds);

}  // namespace sim
