// The program's process: exits, exit procedures, the run-time error exit,
// the command tail and conventional memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/frame.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"

namespace {

// Runs small programs under sim::run and checks what a process leaves behind: its exit code, its
// console text, the order of its exit procedures and its memory budget. The programs take no
// arguments and return nothing, so they exchange inputs and results with the tests through globals
// such as trail and errorNumber. sim::reset in SetUp clears the simulated machine but not those
// globals. The memory tests call getMem, freeMem and the DOS calls straight from the test body.
class Process : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

std::string trail;
void procA() { trail += "A"; }
void procB() { trail += "B"; }
void procExits() {
    trail += "X";
    dosExit(7);
}
// Code 0 leaves by returning instead of calling dosExit, so one helper covers both ways out.
void endsWith(uint8_t code) {
    addExitProc(procA);
    addExitProc(procB);
    if (code != 0) dosExit(code);
}
void returnsNormally() { endsWith(0); }
void exitsWith3() { endsWith(3); }
void failsWithRuntimeError() {
    addExitProc(procA);
    runtimeError(101, 0x0002, 0x01A4);
}
// procB runs first and adds B, then procExits adds X and replaces code 1 with 7. procA still has
// to run after that, and no procedure runs twice: BXA.
void exitProcChangesTheCode() {
    addExitProc(procA);
    addExitProc(procExits);
    addExitProc(procB);
    dosExit(1);
}

TEST_F(Process, ExitProcsRunMostRecentFirstOnEveryWayOut) {
    struct Case {
        const char* what;
        void (*program)();
        int code;
        const char* trail;
        const char* console;
    };
    for (Case c :
         {Case{"normal return", returnsNormally, 0, "BA", ""}, Case{"dosExit", exitsWith3, 3, "BA", ""},
          Case{"run-time error", failsWithRuntimeError, 101, "A", "Runtime error 101 at 0002:01A4.\r\n"},
          Case{"exit inside an exit proc", exitProcChangesTheCode, 7, "BXA", ""}}) {
        SCOPED_TRACE(c.what);
        // One test makes several runs, so both the machine and the global trail are cleared before
        // each; otherwise the second case would see BABA.
        sim::reset();
        trail.clear();
        EXPECT_EQ(sim::run(c.program), c.code);
        EXPECT_EQ(trail, c.trail);
        EXPECT_EQ(sim::console(), c.console);
    }
}

uint16_t errorNumber, errorSegment, errorOffset;
void failsWithGivenError() { runtimeError(errorNumber, errorSegment, errorOffset); }

TEST_F(Process, RuntimeErrorText) {
    struct Case {
        uint16_t number, segment, offset;
        const char* text;
    };
    for (Case c : {Case{2, 0, 0, "Runtime error 002 at 0000:0000.\r\n"},
                   Case{100, 0xABCD, 0x00EF, "Runtime error 100 at ABCD:00EF.\r\n"},
                   Case{255, 0xFFFF, 0xFFFF, "Runtime error 255 at FFFF:FFFF.\r\n"}}) {
        sim::reset();
        errorNumber = c.number, errorSegment = c.segment, errorOffset = c.offset;
        EXPECT_EQ(sim::run(failsWithGivenError), c.number);
        EXPECT_EQ(sim::console(), c.text);
    }
}

// The failed write loses the message but must not replace the exit code 29.
TEST_F(Process, RuntimeErrorStillExitsWhenTheConsoleFails) {
    sim::failConsole(DosWriteFault);
    errorNumber = 29, errorSegment = 1, errorOffset = 2;
    EXPECT_EQ(sim::run(failsWithGivenError), 29);
    EXPECT_EQ(sim::console(), "");
}

void failsInMode13h() {
    biosSetVideoMode(0x13);
    runtimeError(100, 0x0001, 0x0001);
}

// A program that ends in mode 13h: the screen kept after its end (the
// window's, the page's, the recorder's tail) is DOS's console in text mode,
// the cells as the program left them (its last line on them), the cursor
// where the line left it.
TEST_F(Process, TheScreenAfterAnEndInMode13hIsTheConsole) {
    std::vector<uint16_t> widths;
    sim::onScanFrame([&](uint64_t, const ScanFrame& f) { widths.push_back(f.width); });
    EXPECT_EQ(sim::run(failsInMode13h), 100);
    EXPECT_EQ(sim::videoMode(), 0x13) << "the run itself ends where the program left the screen";
    widths.clear();
    sim::keepShowing(1.0);
    EXPECT_EQ(sim::videoMode(), 0x03);
    std::string row;
    for (int column = 0; column < 80; column++) row += char(sim::textCells()[column * 2]);
    EXPECT_EQ(row.substr(0, 32), "Runtime error 100 at 0001:0001. ") << row;
    EXPECT_EQ(sim::cursorRow(), 1);
    EXPECT_EQ(sim::cursorColumn(), 0);
    ASSERT_FALSE(widths.empty());
    for (uint16_t w : widths) EXPECT_EQ(w, TextWidth);
}

std::string tailSeen;
void readsTail() { tailSeen = commandTail(); }

TEST_F(Process, CommandTailAndRerunsStartClean) {
    sim::run(readsTail, " -");
    EXPECT_EQ(tailSeen, " -");
    sim::reset();
    sim::run(readsTail);
    EXPECT_EQ(tailSeen, "");
}

// getMem and dosAllocate draw on the same memory, so what one takes the other no longer has.
TEST_F(Process, ConventionalMemoryIsOneBudget) {
    sim::setConventionalMemory(200000);
    uint32_t all = maxAvail();
    EXPECT_EQ(all, 200000u / 16 * 16);
    EXPECT_EQ(sim::conventionalFree(), all);
    void* frame = getMem(65534);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(farAddress(frame) & 0xFFFF, 0u);  // starts a segment
    // Blocks are rounded up to 16-byte paragraphs, so 65534 bytes cost 65536.
    EXPECT_EQ(maxAvail(), all - 65536);
    uint16_t segment = 0, largest = 0;
    // FFFFh paragraphs is nearly 1 MiB and must fail, but the failure reports the largest block
    // available, here (200000 - 65536) / 16 = 8404 paragraphs.
    EXPECT_EQ(dosAllocate(0xFFFF, segment, largest), DosInsufficientMemory);
    EXPECT_EQ(uint32_t(largest) * 16, maxAvail());
    EXPECT_EQ(dosAllocate(largest, segment, largest), 0);
    EXPECT_EQ(maxAvail(), 0u);
    EXPECT_EQ(getMem(16), nullptr);
    freeMem(frame, 65534);
    EXPECT_EQ(maxAvail(), 65536u);
    EXPECT_EQ(dosFree(segment), 0);
    EXPECT_EQ(dosFree(segment), DosInvalidBlock);
    EXPECT_EQ(maxAvail(), all);
}

// A reserved heap takes its share at once, no more than there is; getMem
// gives out of it only, and DOS keeps the rest.
TEST_F(Process, AReservedHeapIsTakenFirst) {
    // heap is the smaller of free and heapMax, and dosLeft is what remains of free.
    struct Case {
        uint32_t free, heapMax, heap, dosLeft;
    } cases[] = {{200000, 120000, 120000, 80000}, {100000, 120000, 100000, 0}};
    for (const Case& c : cases) {
        sim::reset();
        sim::setConventionalMemory(c.free);
        reserveHeap(c.heapMax);
        EXPECT_EQ(maxAvail(), c.heap);
        EXPECT_EQ(sim::conventionalFree(), c.dosLeft);
        void* block = getMem(400);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(maxAvail(), c.heap - 400);
        EXPECT_EQ(sim::conventionalFree(), c.dosLeft);
        // Only heap - 400 bytes are left in the heap. In the first case DOS still has 80000, but
        // the heap does not grow into them.
        EXPECT_EQ(getMem(c.heap), nullptr);
        freeMem(block, 400);
        EXPECT_EQ(maxAvail(), c.heap);
    }
}

TEST_F(Process, FreedBlocksAreReusedFirstFit) {
    void* a = getMem(400);
    void* b = getMem(400);
    void* c = getMem(400);
    EXPECT_EQ(static_cast<uint8_t*>(b) - static_cast<uint8_t*>(a), 400);
    freeMem(b, 400);
    // The hole left by b takes the 300 bytes at its start. The 100 bytes behind them are too few
    // for the next 400, which therefore land beyond c.
    EXPECT_EQ(getMem(300), b);
    EXPECT_GT(static_cast<uint8_t*>(getMem(400)), static_cast<uint8_t*>(c));
}

void freesAStrangePointer() {
    static uint8_t notFromTheHeap[16];
    freeMem(notFromTheHeap, 16);
}

TEST_F(Process, FreeingWhatGetMemDidNotGiveIsARuntimeError) {
    EXPECT_EQ(sim::run(freesAStrangePointer), 204);
    // The error is raised without a code address, so the text shows zeros.
    EXPECT_EQ(sim::console(), "Runtime error 204 at 0000:0000.\r\n");
}

}  // namespace
