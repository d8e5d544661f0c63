// The XMS driver.
//
//   INT 2Fh AX=4300h  AL=80h when the driver is installed
//   INT 2Fh AX=4310h  its entry point
//   AH=08h  query free: AX = largest free block in KB, DX = total free KB
//   AH=09h  allocate DX KB: AX=1, DX = handle
//   AH=0Ah  free handle DX
//   AH=0Bh  move the XmsMoveBlock at DS:SI
//   failure: AX=0, BL = error (80h unknown function, A0h out of memory,
//            A1h out of handles, A2h bad handle, A3h/A5h bad source/dest
//            handle, A4h/A6h bad source/dest offset, A7h bad length)
//
// Extended memory is a budget of KB, not an address range, so it does not
// fragment: the largest free block is all that is free. Handle 0 in a move
// addresses conventional memory by a segment:offset far pointer. A move's
// checks run in the driver's order: the length must be even; then each side's
// handle; then an offset beyond its block gives A4h/A6h, and a length that
// runs past the end of the block (offset within it) gives A7h.

#include <cstring>
#include <vector>

#include "machine/core.h"
#include "machine/machine.h"

namespace {

constexpr size_t HandleSlots = 32;

struct Xms {
    bool present = true;
    uint16_t freeKb = 15360;
    std::vector<std::vector<uint8_t>> blocks = std::vector<std::vector<uint8_t>>(HandleSlots);
    std::vector<bool> used = std::vector<bool>(HandleSlots);
};
Xms xms;

void fail(XmsRegisters& r, uint8_t error) {
    r.ax = 0;
    r.bx = uint16_t((r.bx & 0xFF00) | error);
}

bool validHandle(uint16_t handle) { return handle >= 1 && handle <= HandleSlots && xms.used[handle - 1]; }

// Where a move side's bytes are; error when they are not all there.
uint8_t* moveSide(uint16_t handle, uint32_t offset, uint32_t length, uint8_t badHandle, uint8_t badOffset,
                  uint8_t& error) {
    uint64_t start = 0, size = 0;
    uint8_t* base = nullptr;
    if (handle == 0) {
        start = (uint64_t(offset >> 16) << 4) + (offset & 0xFFFF);
        size = RealMemorySize;
        base = RealMemory;
    } else if (validHandle(handle)) {
        std::vector<uint8_t>& block = xms.blocks[handle - 1];
        start = offset;
        size = block.size();
        base = block.data();
    } else {
        error = badHandle;
        return nullptr;
    }
    if (start > size)
        error = badOffset;
    else if (start + length > size)
        error = XmsInvalidLength;
    else
        return base + start;
    return nullptr;
}

void move(XmsRegisters& r) {
    XmsMoveBlock m;
    std::memcpy(&m, r.dsSi, sizeof m);
    if (m.length & 1) return fail(r, XmsInvalidLength);
    uint8_t error = 0;
    uint8_t* source = moveSide(m.sourceHandle, m.sourceOffset, m.length, XmsInvalidSourceHandle,
                               XmsInvalidSourceOffset, error);
    if (!source) return fail(r, error);
    uint8_t* dest =
        moveSide(m.destHandle, m.destOffset, m.length, XmsInvalidDestHandle, XmsInvalidDestOffset, error);
    if (!dest) return fail(r, error);
    std::memmove(dest, source, m.length);
    r.ax = 1;
}

void allocate(XmsRegisters& r) {
    if (r.dx > xms.freeKb) return fail(r, XmsOutOfMemory);
    for (size_t i = 0; i < HandleSlots; ++i) {
        if (xms.used[i]) continue;
        xms.used[i] = true;
        xms.blocks[i].assign(size_t(r.dx) * 1024, 0);
        xms.freeKb = uint16_t(xms.freeKb - r.dx);
        r.ax = 1;
        r.dx = uint16_t(i + 1);
        return;
    }
    fail(r, XmsOutOfHandles);
}

void release(XmsRegisters& r) {
    if (!validHandle(r.dx)) return fail(r, XmsInvalidHandle);
    std::vector<uint8_t>& block = xms.blocks[r.dx - 1];
    xms.freeKb = uint16_t(xms.freeKb + block.size() / 1024);
    block = {};
    xms.used[r.dx - 1] = false;
    r.ax = 1;
}

void driver(XmsRegisters& r) {
    serviceInterrupts();
    switch (r.ax >> 8) {
    case 0x08:
        if (xms.freeKb == 0) {
            r.dx = 0;
            return fail(r, XmsOutOfMemory);
        }
        r.ax = r.dx = xms.freeKb;
        return;
    case 0x09: return allocate(r);
    case 0x0A: return release(r);
    case 0x0B: return move(r);
    default: return fail(r, XmsNotImplemented);
    }
}

}  // namespace

void xmsReset(bool present, uint16_t freeKb) {
    xms = Xms{};
    xms.present = present;
    xms.freeKb = freeKb;
}

uint16_t xmsHandleCount() {
    uint16_t n = 0;
    for (bool u : xms.used) n = uint16_t(n + u);
    return n;
}

uint8_t xmsInstallCheck() {
    serviceInterrupts();
    return xms.present ? 0x80 : 0x00;
}

XmsDriver xmsDriverAddress() {
    serviceInterrupts();
    return xms.present ? driver : nullptr;
}
