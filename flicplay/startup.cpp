// flicplay's start-up: the command-line rule, the memory, file and display
// checks, the file header, and the copy of the whole file into one
// extended-memory block when an XMS driver answers. Also the small BIOS and
// XMS routines and readBlock, through which playback takes every frame.

#include "flicplay/startup.h"

#include <cstring>

#include "flicplay/fli/fli.h"
#include "flicplay/player.h"

// The program's data segment. The records that DOS and the XMS driver reach
// by far pointer sit in the program image, below the heap.
constexpr uint16_t DataSegment = 0x0080;

uint8_t useXms = 1;
XmsDriver xmsEntry = nullptr;
uint8_t xmsError = 0;
uint16_t xmsHandle = 0;
uint8_t* frameBuffer = nullptr;
uint8_t* const headerBuffer = farPointer(DataSegment, 0);
uint8_t* const lastWord = farPointer(DataSegment, 128);
uint16_t animationFile = 0;
char fileName[14];
uint32_t readPos = 0;
uint32_t fileSize = 0;
uint32_t blockSize = 0;  // bytes
uint16_t bytesRead = 0;
uint16_t frameCount = 0;
int16_t frameDelay = 0;
XmsMoveBlock copyMove;

// ---- BIOS ----

void setVideoMode(uint16_t mode) { biosSetVideoMode(uint8_t(mode)); }

// A BIOS that does not answer function 1Bh (AL comes back other than 1Bh) is
// not a VGA BIOS: no mode is taken as supported, rather than reading a table
// through a pointer the BIOS never wrote.
bool vgaSupportsMode(uint16_t mode) {
    uint8_t state[64] = {};
    if (biosVideoState(0, state) != 0x1B) return false;
    uint32_t tableAddress;
    std::memcpy(&tableAddress, state, 4);
    const uint8_t* table = farToPointer(tableAddress);
    if (mode < 0x10) return (uint16_t(table[0] | table[1] << 8) >> mode) & 1;
    if (mode <= 0x13) return (table[2] >> (mode - 0x10)) & 1;
    return false;
}

// ---- XMS ----

uint8_t xmsDetect() {
    if (xmsInstallCheck() != 0x80) return 1;
    xmsEntry = xmsDriverAddress();
    return 0;
}

// The one form of every XMS call: the driver reports failure with AX = 0 and
// its error code in BL.
XmsRegisters xmsCall(uint8_t function, uint16_t dx, const void* block = nullptr) {
    xmsError = 0;
    XmsRegisters r;
    r.ax = uint16_t(function << 8);
    r.dx = dx;
    r.dsSi = block;
    xmsEntry(r);
    if (r.ax == 0) xmsError = uint8_t(r.bx);
    return r;
}

uint16_t xmsQueryFree() { return xmsCall(0x08, 0).ax; }
uint16_t xmsAllocate(uint16_t kilobytes) { return xmsCall(0x09, kilobytes).dx; }
void xmsFree(uint16_t handle) { xmsCall(0x0A, handle); }
void xmsMove(const XmsMoveBlock* block) { xmsCall(0x0B, 0, block); }

[[noreturn]] void xmsFailExit() {
    setVideoMode(0x03);
    xmsFree(xmsHandle);
    dosExit(0);
}

// ---- The animation file ----

// The file header as read into headerBuffer.
FliHeader fileHeader() {
    FliHeader header;
    std::memcpy(&header, headerBuffer, sizeof header);
    return header;
}

void fileError(uint16_t error, FileSite site) { runtimeError(error, PlayerUnit, site); }

// Exactly count bytes, or the run-time error exit (100 for a short read).
void readFile(uint8_t* destination, uint16_t count, FileSite site) {
    uint16_t done = 0;
    uint16_t error = dosReadFile(animationFile, destination, count, done);
    if (error != 0) fileError(error, site);
    if (done != count) fileError(100, site);
}

void moveFromBlock(uint8_t* destination, uint32_t length, uint32_t offset) {
    XmsMoveBlock move;
    move.length = length;
    move.sourceHandle = xmsHandle;
    move.sourceOffset = offset;
    move.destHandle = 0;
    move.destOffset = farAddress(destination);
    xmsMove(&move);
    if (xmsError != 0) xmsFailExit();
}

void readBlock(uint8_t* destination, uint16_t count) {
    if (useXms == 1) {
        uint32_t length = count + (count & 1);
        if ((count & 1) == 0 || readPos + length <= blockSize) {
            moveFromBlock(destination, length, readPos);
        } else {
            // An odd count that ends at the block's last byte: the even move
            // would run past the block, so the last byte comes on its own.
            moveFromBlock(destination, count - 1u, readPos);
            moveFromBlock(lastWord, 2, readPos + count - 2);
            destination[count - 1] = lastWord[1];
        }
        readPos += count;
    } else {
        readFile(destination, count, FrameRead);
    }
}

// The whole file into one block, in pieces of one buffer each; the block
// holds the file at the file's own offsets.
void loadIntoXms() {
    fileSize = fileHeader().size;
    uint32_t kilobytes = (fileSize + 1023) >> 10;
    if (uint32_t(xmsQueryFree()) <= kilobytes) {
        setVideoMode(0x03);
        dosExit(0);
    }
    uint32_t position = 0;
    uint16_t error = dosSeekFile(animationFile, 0, 0, position);
    if (error != 0) fileError(error, LoadSeek);
    xmsHandle = xmsAllocate(uint16_t(kilobytes));
    blockSize = (kilobytes & 0xFFFF) << 10;
    if (xmsError != 0) {
        setVideoMode(0x03);
        dosExit(0);
    }
    readPos = 0;
    do {
        error = dosReadFile(animationFile, frameBuffer, FrameBufferSize, bytesRead);
        if (error != 0) fileError(error, LoadRead);
        // The move must be even: the extra byte is whatever follows in frameBuffer.
        if (bytesRead & 1) bytesRead++;
        if (bytesRead != 0) {
            copyMove.length = bytesRead;
            copyMove.sourceHandle = 0;
            copyMove.sourceOffset = farAddress(frameBuffer);
            copyMove.destHandle = xmsHandle;
            copyMove.destOffset = readPos;
            xmsMove(&copyMove);
            if (xmsError != 0) xmsFailExit();
            readPos += bytesRead;
        }
    } while (bytesRead == FrameBufferSize);
    readPos = sizeof(FliHeader);
}

// Parameters are the words of the command tail, separated by bytes up to 20h.
bool hasParameter() {
    for (const char* c = commandTail(); *c; c++)
        if (uint8_t(*c) > 0x20) return true;
    return false;
}

void flicplayMain() {
    useXms = 1;
    if (hasParameter()) dosExit(0);
    std::strcpy(fileName, "keldnfo.000");
    if (maxAvail() < FrameBufferSize) dosExit(0);
    frameBuffer = static_cast<uint8_t*>(getMem(FrameBufferSize));
    // Read/write access, although the player only reads: a read-only file is refused.
    if (dosOpenFile(fileName, 2, animationFile) != 0) dosExit(0);
    if (!vgaSupportsMode(0x13)) dosExit(0);
    setVideoMode(0x13);
    readFile(headerBuffer, sizeof(FliHeader), HeaderRead);
    FliHeader header = fileHeader();
    if (header.magic != FliMagic) {
        setVideoMode(0x03);
        dosExit(0);
    }
    if (xmsDetect() != 0) useXms = 0;
    if (useXms == 1) loadIntoXms();
    frameCount = header.frames;
    frameDelay = int16_t(uint16_t(header.speed * 65));
    playAnimation();
}
