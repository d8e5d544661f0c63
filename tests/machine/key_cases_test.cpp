// The table of key cases (tests/keys/cases.tsv) on the sim, the reference
// for every backend's mapping: each case's keys go down and up by place,
// and the bytes the keyboard sent, the words INT 16h gives and the question's
// answer are what a PC gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/sim/sim.h"
#include "tests/keys/cases.h"

namespace {

// The places the table names, as a PC's keyboard numbers them.
const std::map<std::string, PcKey> Places = {
    {"KeyY", 0x15},
    {"KeyZ", 0x2C},
    {"KeyN", 0x31},
    {"KeyA", 0x1E},
    {"Digit2", 0x03},
    {"Tab", 0x0F},
    {"Enter", 0x1C},
    {"Space", 0x39},
    {"ShiftLeft", 0x2A},
    {"ShiftRight", 0x36},
    {"ControlLeft", 0x1D},
    {"AltLeft", 0x38},
    {"ControlRight", 0xE01D},
    {"AltRight", 0xE038},
    {"IntlBackslash", 0x56},
    {"NumLock", 0x45},
    {"Numpad4", 0x4B},
    {"Numpad5", 0x4C},
    {"Numpad6", 0x4D},
    {"Numpad7", 0x47},
    {"Numpad8", 0x48},
    {"Numpad9", 0x49},
    {"NumpadEnter", 0xE01C},
    {"NumpadDivide", 0xE035},
    {"Home", 0xE047},
    {"End", 0xE04F},
    {"PageUp", 0xE049},
    {"PageDown", 0xE051},
    {"ArrowUp", 0xE048},
    {"ArrowLeft", 0xE04B},
    {"ArrowRight", 0xE04D},
    {"F1", 0x3B},
    {"F11", 0x57},
    {"Quote", 0x28},
    {"CapsLock", 0x3A},
    {"Pause", 0xE11D},
    {"PrintScreen", 0xE037},
};

// The end of a case: a key no case uses, long after its keys.
constexpr double EndSeconds = 10;
constexpr uint16_t EndWord = 0x4400;  // F10

std::vector<uint8_t> bytesSeen;
uint16_t answerWord;
uint8_t portAfter;
std::vector<uint16_t> words;

void recordingHandler() {
    if (sim::seconds() < EndSeconds) bytesSeen.push_back(inPort(0x60));
    callInterruptHandler(biosKeyboardHandler);
}

// The question, then every word the BIOS has kept until the end.
void question() {
    answerWord = biosReadKey();
    portAfter = inPort(0x60);
    for (uint16_t w = answerWord; w != EndWord; w = biosReadKey()) words.push_back(w);
}

std::string hex(const std::vector<uint8_t>& v) {
    std::string s;
    for (uint8_t b : v) {
        if (!s.empty()) s += ' ';
        s += "0123456789ABCDEF"[b >> 4];
        s += "0123456789ABCDEF"[b & 15];
    }
    return s;
}

TEST(KeyCases, OnTheSimTheKeysGiveThePcsBytesWordsAndAnswer) {
    std::vector<KeyCase> cases = keyCases();
    ASSERT_GT(cases.size(), 40u) << KEY_CASES_FILE;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        sim::reset();
        bytesSeen.clear(), words.clear();
        double at = 1;
        for (const KeyEvent& e : c.events) {
            ASSERT_TRUE(Places.count(e.code)) << e.code;
            PcKey key = Places.at(e.code);
            double when = e.early ? 0 : (at += 0.01);
            if (e.down)
                sim::keyDownAtTime(when, key, e.character);
            else
                sim::keyUpAtTime(when, key);
        }
        sim::keyDownAtTime(EndSeconds, 0x44);
        dosSetVector(0x09, recordingHandler);
        ASSERT_EQ(sim::run(question), 0);
        EXPECT_EQ(hex(bytesSeen), hex(c.bytes));
        EXPECT_EQ(words, c.words);
        if (c.answer != "-") {
            EXPECT_EQ(portAfter == 0x15 ? "yes" : "no", c.answer);
        } else {
            EXPECT_EQ(answerWord, EndWord) << "the question ends only at the end";
        }
    }
}

// A terminal knows characters only: each is typed as the US key that types
// it, with the modifier that makes it.
TEST(KeyCases, ATerminalsCharacterIsTheUsKeyThatTypesIt) {
    struct Case {
        uint8_t character;
        PcKey key, modifier;
    };
    for (Case c : {Case{'y', 0x15, 0}, Case{'Y', 0x15, LeftShiftKey}, Case{'z', 0x2C, 0}, Case{'1', 0x02, 0},
                   Case{'!', 0x02, LeftShiftKey}, Case{'|', 0x2B, LeftShiftKey}, Case{' ', SpaceKey, 0},
                   Case{'\r', EnterKey, 0}, Case{'\n', EnterKey, 0}, Case{'\t', TabKey, 0},
                   Case{0x08, BackspaceKey, 0}, Case{0x7F, BackspaceKey, 0}, Case{0x1B, EscapeKey, 0},
                   Case{0x19, 0x15, LeftCtrlKey}, Case{0x00, 0x03, LeftCtrlKey},
                   Case{0x1C, 0x2B, LeftCtrlKey}, Case{0x1F, 0x0C, LeftCtrlKey}, Case{0x84, 0, 0}}) {
        UsKeystroke typed = usKeystroke(c.character);
        EXPECT_EQ(typed.key, c.key) << int(c.character);
        EXPECT_EQ(typed.modifier, c.modifier) << int(c.character);
    }
}

}  // namespace
