// The keyboard controller, IRQ 1 delivery, the BIOS keyboard handler and INT 16h.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"

namespace {

// Several tests leave their own handler in vector 09h when they end, so a test that relies on the
// BIOS handler needs this reset first.
class Keyboard : public ::testing::Test {
protected:
    void SetUp() override { sim::reset(); }
};

// Bytes received, then the keys INT 16h gives (AX), read until Enter.
std::vector<uint16_t> keysFor(const std::vector<uint8_t>& bytes) {
    // The added Enter ends the reading even when the bytes give no key, and is taken off the
    // result again. A case must release Ctrl and Alt, because with either held Enter gives another
    // code than 1C0Dh and the loop would go on waiting.
    for (uint8_t b : bytes) keyboardReceive(b);
    keyboardReceive(0x1C);
    std::vector<uint16_t> keys;
    for (uint16_t key = 0; key != 0x1C0D;) keys.push_back(key = biosReadKey());
    keys.pop_back();
    return keys;
}

TEST_F(Keyboard, BiosHandlerTranslatesUsLayout) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> keys;
    };
    // A key is the scan code in the high byte and the character in the low one: 1Eh gives 1E61h,
    // 'a'. A release is the press code plus 80h. In the caps lock case, 3Ah BAh switch it on, 10h
    // gives 'Q', 02h still gives '1', and with shift held 10h gives 'q'.
    const std::vector<Case> cases = {
        {"letter press and release", {0x1E, 0x9E}, {0x1E61}},
        {"shift gives capitals", {0x2A, 0x15, 0x95, 0xAA, 0x15}, {0x1559, 0x1579}},
        {"right shift and digits", {0x36, 0x02, 0xB6, 0x02}, {0x0221, 0x0231}},
        {"caps lock inverts shift on letters only",
         {0x3A, 0xBA, 0x10, 0x02, 0x2A, 0x10},
         {0x1051, 0x0231, 0x1071}},
        {"ctrl letter", {0x1D, 0x2E, 0x9D}, {0x2E03}},
        {"ctrl 2 and ctrl 6: NUL and RS", {0x1D, 0x03, 0x07, 0x9D}, {0x0300, 0x071E}},
        {"the ISO keyboard's extra key", {0x56, 0x2A, 0x56, 0xAA}, {0x565C, 0x567C}},
        {"alt letter", {0x38, 0x1F, 0xB8}, {0x1F00}},
        {"escape, backspace, tab, space", {0x01, 0x0E, 0x0F, 0x39}, {0x011B, 0x0E08, 0x0F09, 0x3920}},
        {"function keys", {0x3B, 0x2A, 0x3C}, {0x3B00, 0x5500}},
        {"modifiers alone give nothing", {0x2A, 0xAA, 0x1D, 0x9D, 0x38, 0xB8}, {}},
        {"extended arrow with its fake shift", {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, {0x4800}},
        {"keypad without num lock", {0x48, 0x4A}, {0x4800, 0x4A2D}},
        {"pause sequence ignored", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x1E}, {0x1E61}},
        {"right ctrl", {0xE0, 0x1D, 0x2E, 0xE0, 0x9D, 0x2E}, {0x2E03, 0x2E63}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases end with shift held or caps lock on, which would change the keys of the next
        // one.
        sim::reset();
        EXPECT_EQ(keysFor(c.bytes), c.keys);
    }
}

TEST_F(Keyboard, BufferHoldsFifteenKeys) {
    // Nothing reads between these presses, so five of the 20 find the buffer full and are lost.
    for (int i = 0; i < 20; ++i) keyboardReceive(0x1E);
    keyboardReceive(0x30);  // dropped too
    int count = 0;
    // With the buffer still full, an Enter sent by keyboardReceive could be dropped as well, and
    // the loop below needs a key other than 'a' to end.
    sim::typeKey(0x1C);
    while (biosReadKey() == 0x1E61) ++count;
    EXPECT_EQ(count, 15);
}

TEST_F(Keyboard, ControllerStatusAndData) {
    keyboardReceive(0x1E);
    // The BIOS handler has taken the byte by the time the program looks.
    EXPECT_EQ(inPort(0x64), 0x1C);
    // The data port goes on giving the last byte after it has been taken; the release below
    // replaces it although it makes no key.
    EXPECT_EQ(inPort(0x60), 0x1E);
    keyboardReceive(0x9E);
    EXPECT_EQ(inPort(0x60), 0x9E);
}

uint8_t exitRequested;
uint8_t statusInHandler, statusAfterRead;
InterruptHandler savedVector;
// Chains first, then counts, so the BIOS handler has dealt with the byte by the time the count
// changes. savedVector must be set before this goes into vector 09h.
void countingHandler() {
    callInterruptHandler(savedVector);
    ++exitRequested;
}
void peekingHandler() {
    statusInHandler = inPort(0x64);
    inPort(0x60);
    statusAfterRead = inPort(0x64);
}

TEST_F(Keyboard, ChainedHandlerCountsEveryByteAndBiosBufferFills) {
    exitRequested = 0;
    savedVector = dosGetVector(0x09);
    EXPECT_EQ(savedVector, biosKeyboardHandler);
    dosSetVector(0x09, countingHandler);
    // Eight bytes but only two keys: the count takes in shift, the releases and the E0h prefixes,
    // while the buffer gets just 'H' and the up arrow.
    for (uint8_t b : {0x2A, 0x23, 0xA3, 0xAA, 0xE0, 0x48, 0xE0, 0xC8}) keyboardReceive(b);
    inPort(0x3C8);  // any call into the machine delivers
    EXPECT_EQ(exitRequested, 8);
    dosSetVector(0x09, savedVector);
    keyboardReceive(0x1E);
    EXPECT_EQ(biosReadKey(), 0x2348);  // 'H', typed while hooked, still there
    EXPECT_EQ(biosReadKey(), 0x4800);
    EXPECT_EQ(biosReadKey(), 0x1E61);
    EXPECT_EQ(exitRequested, 8);
}

TEST_F(Keyboard, HandlerSeesByteWaitingUntilItReadsIt) {
    dosSetVector(0x09, peekingHandler);
    keyboardReceive(0x1E);
    inPort(0x3C8);
    // The two values differ in bit 0, which is set while a byte waits to be read from port 60h.
    EXPECT_EQ(statusInHandler, 0x1D);
    EXPECT_EQ(statusAfterRead, 0x1C);
}

TEST_F(Keyboard, NothingIsDeliveredWithInterruptsDisabled) {
    exitRequested = 0;
    savedVector = biosKeyboardHandler;
    dosSetVector(0x09, countingHandler);
    disableInterrupts();
    keyboardReceive(0x1E);
    // Such a call would normally deliver the interrupt. Here it has to stay pending, and
    // enableInterrupts then delivers it before returning, with no further call needed.
    inPort(0x60);
    EXPECT_EQ(exitRequested, 0);
    enableInterrupts();
    EXPECT_EQ(exitRequested, 1);
}

std::atomic<int> delivered;
void tallyingHandler() {
    callInterruptHandler(biosKeyboardHandler);
    delivered.fetch_add(1);
}

TEST_F(Keyboard, BytesFromAnotherThreadAreEachDeliveredOnce) {
    delivered = 0;
    dosSetVector(0x09, tallyingHandler);
    constexpr int Bytes = 20000;
    std::thread keyboard([] {
        for (int i = 0; i < Bytes; ++i) keyboardReceive(i % 2 ? 0x9E : 0x1E);
    });
    // The cap on polls lets a lost byte end in a failed comparison, not an endless loop. The read
    // after the join gives a surplus delivery the chance to show.
    for (int polls = 0; delivered < Bytes && polls < 100000000; ++polls) inPort(0x64);
    keyboard.join();
    inPort(0x64);
    EXPECT_EQ(delivered, Bytes);
}

uint16_t answer;
uint8_t portAfter;
void question() {
    answer = biosReadKey();
    portAfter = inPort(0x60);
}

TEST_F(Keyboard, IntSixteenWaitsForTypedKeysThenEnter) {
    struct Case {
        std::vector<uint8_t> typed;
        uint16_t answer;
        uint8_t port;
    };
    // Shift alone is no answer, so the second case waits on until 15h arrives. With nothing typed
    // the wait gets Enter. The port shows the press, not a release, since the wait ends at the
    // press.
    for (const Case& c :
         std::vector<Case>{{{0x15}, 0x1579, 0x15}, {{0x2A, 0x15}, 0x1559, 0x15}, {{}, 0x1C0D, 0x1C}}) {
        sim::reset();
        for (uint8_t k : c.typed) sim::typeKey(k);
        EXPECT_EQ(sim::run(question), 0);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(portAfter, c.port);
    }
}

TEST_F(Keyboard, KeyTypedBeforeTheQuestionLeavesItsReleaseInThePort) {
    // Both bytes arrive before the program asks, so the key comes from the buffer while the port
    // already holds the later byte, 15h + 80h = 95h.
    sim::keyAtTime(0, 0x15);
    sim::keyAtTime(0, 0x95);
    sim::run(question);
    EXPECT_EQ(answer, 0x1579);
    EXPECT_EQ(portAfter, 0x95);
}

std::vector<uint8_t> bytesSeen;
void recordingHandler() {
    bytesSeen.push_back(inPort(0x60));
    callInterruptHandler(biosKeyboardHandler);
}

// A typed key that the program never reads from port 60h (a keyboard
// handler's read does not count) comes up by itself a moment later.
void typedAndNeverRead() {
    keyboardType(0x1E);
    for (uint32_t start = biosTickCount(); biosTickCount() - start < 10;) {
    }
}

TEST_F(Keyboard, ATypedKeyComesUpByItself) {
    bytesSeen.clear();
    dosSetVector(0x09, recordingHandler);
    EXPECT_EQ(sim::run(typedAndNeverRead), 0);
    EXPECT_EQ(bytesSeen, (std::vector<uint8_t>{0x1E, 0x9E}));
    EXPECT_LT(sim::seconds(), 1.0);
}

// Two keys read by INT 16h alone, the second typed later: the first comes up
// while the program waits for the second, at its time.
void twoKeys() {
    biosReadKey();
    biosReadKey();
}

TEST_F(Keyboard, ATypedKeyComesUpWhileTheProgramWaitsForTheNext) {
    bytesSeen.clear();
    dosSetVector(0x09, recordingHandler);
    sim::typeKey(0x1E);
    sim::typeKey(0x30, 5);
    EXPECT_EQ(sim::run(twoKeys), 0);
    ASSERT_GE(bytesSeen.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(bytesSeen.begin(), bytesSeen.begin() + 3),
              (std::vector<uint8_t>{0x1E, 0x9E, 0x30}));
}

// A release of a key that went down before the machine was told (before the
// window or the page had the focus) sends nothing.
TEST_F(Keyboard, AReleaseOfAKeyNotDownSendsNothing) {
    bytesSeen.clear();
    dosSetVector(0x09, recordingHandler);
    sim::keyUpAtTime(0, 0x15);
    sim::keyDownAtTime(1, 0x31);
    sim::run(question);
    EXPECT_EQ(bytesSeen, (std::vector<uint8_t>{0x31}));
    EXPECT_EQ(answer, 0x316E);
}

}  // namespace
