#pragma once
// The PC as the programs see it: ports, real-mode memory, BIOS, DOS, XMS and
// interrupts, with the PC's own numbers and meanings. A backend implements the
// parts that touch the world (machine/host: SDL2 and the terminal;
// machine/sim: virtual hardware for tests; machine/web: the browser page);
// the program never knows which.
//
// Every call into the machine is a point where pending hardware interrupts
// (IRQ 1, the keyboard) are delivered, when interrupts are enabled.

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Real-mode memory: 1 MiB plus the 64 KiB above it that FFFF:FFFF reaches.
//   0000:0000  interrupt vectors (not used; see dosGetVector)
//   0040:0000  BIOS data area; the tick count is the dword at 0040:006Ch
//   conventional memory, given out by dosAllocate / getMem
//   A000:0000  video memory, 64 KiB
//   F000:0000  BIOS ROM: the 8 x 8 glyphs at F000:FA6E, the functionality table
constexpr uint32_t RealMemorySize = 0x110000;
extern uint8_t RealMemory[RealMemorySize];
// Video memory: the 64 KiB segment A000h, whose first 64,000 bytes the
// display shows in mode 13h.
constexpr uint32_t VideoMemory = 0xA0000, VideoMemorySize = 0x10000;

inline uint8_t* farPointer(uint16_t segment, uint16_t offset) {
    return RealMemory + (uint32_t(segment) << 4) + offset;
}
// A far pointer held in 32 bits: offset in the low word, segment in the high word.
inline uint8_t* farToPointer(uint32_t far) { return farPointer(uint16_t(far >> 16), uint16_t(far)); }
// The normalised far address (offset 0 to 15) of a byte in RealMemory.
inline uint32_t farAddress(const void* p) {
    uint32_t linear = uint32_t(static_cast<const uint8_t*>(p) - RealMemory);
    return ((linear >> 4) << 16) | (linear & 15);
}

// ---------------------------------------------------------------------------
// I/O ports.
//   3C7h  DAC read index (write)          3C8h  DAC write index (write)
//   3C9h  DAC data: R, G, B per entry, 6 bits each, index advancing after B
//   3DAh  input status 1: bit 3 vertical retrace. The display runs at 70.086 Hz
//         and shows video memory and the DAC at every frame, whether or not
//         the program reads this port. A read that finds the frame's retrace
//         not yet reported waits (sleeps) for the next frame to begin and
//         returns 09h; the next read in the same frame returns 01h (display
//         enabled). So "read until bit 3 is set" is satisfied once per frame.
//   40h   timer counter 0 (reads the latched count, low byte then high byte)
//   43h   timer control word (34h: counter 0, lo/hi, mode 2; 00h: latch counter 0)
//   60h   keyboard controller data: the last scan code byte (set 1)
//   64h   keyboard controller status: 1Dh while a byte waits in 60h, 1Ch once
//         the system keyboard handler has taken it
uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);
// REP OUTSB / REP INSB: count bytes to or from one port.
void outPortBlock(uint16_t port, const uint8_t* data, size_t count);
void inPortBlock(uint16_t port, uint8_t* data, size_t count);

// ---------------------------------------------------------------------------
// Interrupts.
// A handler is entered with interrupts disabled and ends with an interrupt
// return; calling one with callInterruptHandler is PUSHF + CALL FAR.
using InterruptHandler = void (*)();
void disableInterrupts();  // CLI
void enableInterrupts();   // STI
void callInterruptHandler(InterruptHandler handler);

// ---------------------------------------------------------------------------
// BIOS.
// INT 10h AH=00h: set video mode (13h or 03h). Bit 7 clear: clears video
// memory; loads the default DAC colours.
void biosSetVideoMode(uint8_t mode);
// INT 10h AH=1Bh, BX=0: fills the 64-byte buffer at ES:DI with the state
// information; its first dword is a far pointer to the static functionality
// table. Returns AL (1Bh when the function is supported).
uint8_t biosVideoState(uint16_t bx, uint8_t* buffer);
// INT 16h AH=00h: waits for a key and takes it out of the keyboard buffer.
// Returns AX: scan code in AH, character in AL.
uint16_t biosReadKey();
// INT 1Ah AH=00h: returns CX:DX, the ticks since midnight (18.2065 Hz);
// midnightFlag receives AL (non-zero once after the count wrapped).
uint32_t biosGetTickCount(uint8_t* midnightFlag = nullptr);
// The dword at 0040:006Ch, read from memory (a call so that time can pass
// while a program polls it).
uint32_t biosTickCount();
// The system's INT 09h handler (the default vector): takes the byte from port
// 60h, updates the shift state and the keyboard buffer, acknowledges IRQ 1.
void biosKeyboardHandler();
// The 8 x 8 glyph table for codes 0 to 127.
constexpr uint16_t GlyphTableSegment = 0xF000, GlyphTableOffset = 0xFA6E;

// ---------------------------------------------------------------------------
// DOS (INT 21h). Functions that can fail return the DOS error number in AX
// with carry set; here: 0 on success, else the error number.
enum : uint16_t {
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosInvalidHandle = 6,
    DosInsufficientMemory = 8,
    DosInvalidBlock = 9,
    DosInvalidAccessCode = 12,
    DosWriteFault = 29,
    DosReadFault = 30,
};
constexpr uint16_t StandardOutput = 1;  // handle 1: the ANSI console

// Names are code page 437 bytes ending in 0, relative to the current
// directory, matched without regard to ASCII case. accessMode: 0 read, 1
// write, 2 read/write. origin: 0 start, 1 current, 2 end.
uint16_t dosCreateFile(const char* name, uint16_t attributes, uint16_t& handle);             // 3Ch
uint16_t dosOpenFile(const char* name, uint8_t accessMode, uint16_t& handle);                // 3Dh
uint16_t dosCloseFile(uint16_t handle);                                                      // 3Eh
uint16_t dosReadFile(uint16_t handle, void* buffer, uint16_t count, uint16_t& done);         // 3Fh
uint16_t dosWriteFile(uint16_t handle, const void* buffer, uint16_t count, uint16_t& done);  // 40h
uint16_t dosDeleteFile(const char* name);                                                    // 41h
uint16_t dosSeekFile(uint16_t handle, uint8_t origin, int32_t offset, uint32_t& position);   // 42h

// 25h / 35h: interrupt vectors. The default vector of 09h is biosKeyboardHandler.
void dosSetVector(uint8_t number, InterruptHandler handler);
InterruptHandler dosGetVector(uint8_t number);

// 48h / 49h: conventional memory in paragraphs of 16 bytes.
// On failure largest receives the largest block available, in paragraphs.
uint16_t dosAllocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest);
uint16_t dosFree(uint16_t segment);

// 4Ch: ends the program with an exit code. Runs the exit procedures first.
[[noreturn]] void dosExit(uint8_t code);

// ---------------------------------------------------------------------------
// The language run-time beneath the programs.
// The program's heap as its image asks for it at load (a Pascal program's
// $M directive): up to maxBytes of conventional memory, no minimum, taken at
// once; getMem then gives out of it, and the rest stays free for dosAllocate.
// A program that reserves none has its heap in all of conventional memory.
void reserveHeap(uint32_t maxBytes);
// Heap blocks (GetMem / FreeMem / MaxAvail).
void* getMem(uint32_t bytes);  // nullptr when no block is large enough
void freeMem(void* block, uint32_t bytes);
uint32_t maxAvail();  // largest block getMem can give, in bytes
// Procedures run once, most recent first, on every way out of the program
// (dosExit, runtimeError, a signal, a window close): the ExitProc chain.
void addExitProc(void (*proc)());
// "Runtime error NNN at SSSS:OOOO." CR LF on the console, then exit with the
// error number as exit code. It restores nothing of the program's.
// The location names the failing statement: segment = a unit number chosen
// by the program, offset = its source line.
[[noreturn]] void runtimeError(uint16_t number, uint16_t segment, uint16_t offset);

// ---------------------------------------------------------------------------
// XMS. INT 2Fh AX=4300h returns AL=80h when a driver is installed; AX=4310h
// returns its entry point in ES:BX, modelled as a function taking the
// registers. Functions (AH): 08h query free (AX = largest block in KB, DX =
// total), 09h allocate DX KB (AX = 1, DX = handle), 0Ah free DX, 0Bh move
// (DS:SI = an XmsMoveBlock). On failure AX = 0 and BL holds the error code.
struct XmsRegisters {
    uint16_t ax = 0, bx = 0, dx = 0;
    const void* dsSi = nullptr;
};
using XmsDriver = void (*)(XmsRegisters&);
uint8_t xmsInstallCheck();     // INT 2Fh AX=4300h: AL
XmsDriver xmsDriverAddress();  // INT 2Fh AX=4310h: ES:BX

#pragma pack(push, 1)
struct XmsMoveBlock {       // the standard's move structure, 16 bytes
    uint32_t length;        // even
    uint16_t sourceHandle;  // 0: conventional memory
    uint32_t sourceOffset;  // handle 0: far pointer (segment:offset), else byte offset
    uint16_t destHandle;
    uint32_t destOffset;
};
#pragma pack(pop)
static_assert(sizeof(XmsMoveBlock) == 16);

enum : uint8_t {
    XmsNotImplemented = 0x80,
    XmsOutOfMemory = 0xA0,
    XmsOutOfHandles = 0xA1,
    XmsInvalidHandle = 0xA2,
    XmsInvalidSourceHandle = 0xA3,
    XmsInvalidSourceOffset = 0xA4,
    XmsInvalidDestHandle = 0xA5,
    XmsInvalidDestOffset = 0xA6,
    XmsInvalidLength = 0xA7,
};

// ---------------------------------------------------------------------------
// Sound output, for the module-player kit: a mono stream of signed 16-bit
// samples pulled by the device at the given rate from the device's own
// context (the kit's timer interrupt). audioOpen returns false when no output
// device can be opened; the machine then says so once on standard error.
using AudioPull = void (*)(int16_t* samples, int count);
bool audioDeviceAvailable();
bool audioOpen(int rate, AudioPull pull);
void audioClose();

// ---------------------------------------------------------------------------
// The DOS command tail of the program (the arguments after its name, joined
// by spaces as DOS passes them).
const char* commandTail();
