// The music: the built-in module goes to a temporary file, the user chooses
// the device, the player loads the file, and the file goes away again.
// Errors on the temporary file give no message: without a whole file the
// player reports result 1 and the show runs silent. A short write (a full
// disk) is such an error: the part written is deleted rather than played.

#include "intro/music/music.h"

#include <cstdint>
#include <cstring>

#include "intro/assets/assets.h"
#include "machine/machine.h"
#include "minimod/minimod.h"

namespace {

// Five bytes, a full stop, three bytes: every letter from the upper half of
// code page 437, in the current directory.
const char TempModuleName[] = "\xEA\xE7\xE1\xE0\xF0.\xE1\xF8\xF7";
const char Question[] = "Sound Blaster (Y/N)\r\n";
const char MemoryMessage[] = "Not Enough Free Memory For Sound\r\n";
constexpr uint8_t YMakeCode = 0x15;

// The name as the player takes it: a length byte, then the characters.
uint8_t ModuleFileName[53];

// Set while this run's file exists, so that a way out during the question (a
// signal) does not leave it behind, and so that nothing is deleted that this
// run did not make.
bool temporaryFileExists;

void deleteTemporaryFile() {
    if (temporaryFileExists) dosDeleteFile(TempModuleName);
    temporaryFileExists = false;
}

void writeTemporaryFile() {
    uint16_t file, done;
    if (dosCreateFile(TempModuleName, 0, file) != 0) return;
    temporaryFileExists = true;
    bool whole = dosWriteFile(file, ModuleImage, sizeof ModuleImage, done) == 0 && done == sizeof ModuleImage;
    dosCloseFile(file);
    if (!whole) deleteTemporaryFile();
}

void writeConsole(const char* text) {
    uint16_t done;
    dosWriteFile(StandardOutput, text, uint16_t(std::strlen(text)), done);
}

}  // namespace

void startMusic() {
    ModuleFileName[0] = uint8_t(std::strlen(TempModuleName));
    std::memcpy(ModuleFileName + 1, TempModuleName, ModuleFileName[0]);

    addExitProc(deleteTemporaryFile);
    writeTemporaryFile();

    detectDevices();
    setChannelLevels(255, 255, 255, 255);

    writeConsole(Question);
    biosReadKey();
    uint16_t device = inPort(0x60) == YMakeCode ? 3 : 0;

    uint16_t result;
    playModule(result, device, 10000, 0, PlayLoop, ModuleFileName);
    if (result == PlayNoMemory) {
        writeConsole(MemoryMessage);
        deleteTemporaryFile();
        dosExit(0);
    }
    deleteTemporaryFile();
}

void stopMusic() { stopModule(); }
