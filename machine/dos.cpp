// DOS and the run-time beneath the programs: the process.
//
//   INT 21h 25h/35h   set / get an interrupt vector (09h: biosKeyboardHandler)
//   INT 21h 4Ch       end with an exit code, after the exit procedures
//   run-time          exit procedures (most recent first, each once), the
//                     run-time error exit, the command tail
//
// A program ends by unwinding to machineRun with a private exception, so
// the program's frames are left the way DOS leaves them: at once.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/core.h"
#include "machine/machine.h"

namespace {

struct ProgramExit {
    int code;
};

struct Process {
    InterruptHandler vectors[256] = {};
    std::vector<void (*)()> exitProcs;
    std::string commandTail;
};
Process process;

void runExitProcs() {
    while (!process.exitProcs.empty()) {
        void (*proc)() = process.exitProcs.back();
        process.exitProcs.pop_back();
        proc();
    }
}

}  // namespace

void dosVectorsReset() {
    for (InterruptHandler& v : process.vectors) v = nullptr;
    process.vectors[0x09] = biosKeyboardHandler;
}

InterruptHandler vectorOf(uint8_t number) { return process.vectors[number]; }

void dosSetVector(uint8_t number, InterruptHandler handler) {
    serviceInterrupts();
    process.vectors[number] = handler;
}

InterruptHandler dosGetVector(uint8_t number) {
    serviceInterrupts();
    return process.vectors[number];
}

void addExitProc(void (*proc)()) {
    serviceInterrupts();
    process.exitProcs.push_back(proc);
}

const char* commandTail() {
    serviceInterrupts();
    return process.commandTail.c_str();
}

void dosExit(uint8_t code) {
    runExitProcs();
    throw ProgramExit{code};
}

void runtimeError(uint16_t number, uint16_t segment, uint16_t offset) {
    char text[48];
    int length =
        std::snprintf(text, sizeof text, "Runtime error %03u at %04X:%04X.\r\n", number, segment, offset);
    uint16_t done = 0;
    dosWriteFile(StandardOutput, text, uint16_t(length), done);
    dosExit(uint8_t(number));
}

void machineReset() {
    std::fill(RealMemory, RealMemory + RealMemorySize, 0);
    memoryReset(DefaultConventionalBytes);
    keyboardControllerReset();
    keyboardBiosReset();
    timerReset();
    videoBiosReset();
    ansiReset();
    dosFilesReset();
    dosVectorsReset();
    xmsReset(true, 15360);
    audioReset();
    process.exitProcs.clear();
    process.commandTail.clear();
}

int machineRun(void (*program)(), const char* tail) {
    process.commandTail = tail ? tail : "";
    process.exitProcs.clear();
    cpu = CpuState{};
    retraceStart();
    timeBiosStart();
    try {
        program();
        runExitProcs();
        return 0;
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
}

void machineShowConsole() {
    if (currentVideoMode() == 0x03) return;
    dosVectorsReset();
    uint8_t row = textCursorRow(), column = textCursorColumn();
    biosSetVideoMode(0x83);  // bit 7: the cells are kept
    textSetCursor(row, column);
}
