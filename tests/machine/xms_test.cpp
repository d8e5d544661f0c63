// The XMS driver.

#include <gtest/gtest.h>

#include <cstring>

#include "machine/machine.h"
#include "machine/sim/sim.h"

namespace {

// Drives the XMS driver through its register interface, as a program would after finding its entry
// point. SetUp resets the machine and fetches the driver, call fills in the registers, and
// allocate and move build on call. Handles belong to the simulated machine, so the reset before
// each test also gives back blocks that a test leaves allocated.
class Xms : public ::testing::Test {
protected:
    void SetUp() override {
        sim::reset();
        ASSERT_EQ(xmsInstallCheck(), 0x80);
        driver = xmsDriverAddress();
        ASSERT_NE(driver, nullptr);
    }

    // The function number goes in AH. DX carries a size or a handle, and only a move needs the
    // block. The returned registers hold AX = 1 for success, or 0 with the error in BL.
    XmsRegisters call(uint8_t function, uint16_t dx = 0, const void* block = nullptr) {
        XmsRegisters r;
        r.ax = uint16_t(function << 8);
        r.dx = dx;
        r.dsSi = block;
        driver(r);
        return r;
    }
    uint16_t allocate(uint16_t kb) {
        XmsRegisters r = call(0x09, kb);
        EXPECT_EQ(r.ax, 1);
        return r.dx;
    }
    // The error of a move; 0 when it succeeded.
    uint8_t move(XmsMoveBlock m) {
        XmsRegisters r = call(0x0B, 0, &m);
        return r.ax == 1 ? 0 : uint8_t(r.bx);
    }

    XmsDriver driver = nullptr;
};

TEST_F(Xms, AbsentDriver) {
    sim::setXms(false);
    EXPECT_EQ(xmsInstallCheck(), 0x00);
}

TEST_F(Xms, AllocateQueryAndFree) {
    EXPECT_EQ(call(0x08).ax, 15360);
    uint16_t a = allocate(1000);
    // An empty block takes no memory but still uses up a handle, as the free total of 14360 and
    // the two handles in use show.
    uint16_t b = allocate(0);
    EXPECT_NE(a, 0);
    EXPECT_NE(a, b);
    XmsRegisters r = call(0x08);
    EXPECT_EQ(r.ax, 14360);
    EXPECT_EQ(r.dx, 14360);
    EXPECT_EQ(sim::xmsHandlesInUse(), 2);
    // One KB more than is free.
    r = call(0x09, 14361);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bx & 0xFF, XmsOutOfMemory);
    EXPECT_EQ(call(0x0A, a).ax, 1);
    r = call(0x0A, a);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bx & 0xFF, XmsInvalidHandle);
    EXPECT_EQ(call(0x08).ax, 15360);
    // b is still allocated.
    EXPECT_EQ(sim::xmsHandlesInUse(), 1);
    EXPECT_EQ(call(0x7F).bx & 0xFF, XmsNotImplemented);
}

TEST_F(Xms, NothingFreeIsOutOfMemory) {
    // The driver is present but has no memory, and the query then reports an error, not just a
    // size of 0.
    sim::setXms(true, 0);
    XmsRegisters r = call(0x08);
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(r.bx & 0xFF, XmsOutOfMemory);
}

TEST_F(Xms, MovesBetweenConventionalMemoryAndABlock) {
    uint16_t h = allocate(64);
    uint8_t* buffer = farPointer(0x2000, 0x0010);
    for (int i = 0; i < 65534; ++i) buffer[i] = uint8_t(i * 7);
    uint32_t far = 0x2000u << 16 | 0x0010;
    // The fields are length, source handle and offset, destination handle and offset. With handle
    // 0 the offset is a segment:offset address. Starting at 2, the 65534 bytes end exactly at the
    // block's 64 KB.
    EXPECT_EQ(move({65534, 0, far, h, 2}), 0);
    std::memset(buffer, 0, 65534);
    // Offset 102 in the block holds byte 100 of the pattern, because the pattern was stored from
    // offset 2.
    EXPECT_EQ(move({1000, h, 102, 0, far}), 0);
    EXPECT_EQ(buffer[0], uint8_t(100 * 7));
    EXPECT_EQ(buffer[999], uint8_t(1099 * 7));
    EXPECT_EQ(buffer[1000], 0);
}

// An offset may equal the block's size of 2048 if nothing is moved, but 2049 is an offset error. A
// valid offset with too many bytes behind it is a length error: 2 + 2048 is 2050.
TEST_F(Xms, MoveErrors) {
    uint16_t h = allocate(2);  // 2,048 bytes
    uint32_t far = 0x3000u << 16;
    struct Case {
        const char* what;
        XmsMoveBlock m;
        uint8_t error;
    };
    const Case cases[] = {
        {"odd length", {3, 0, far, h, 0}, XmsInvalidLength},
        {"bad source handle", {2, 99, 0, h, 0}, XmsInvalidSourceHandle},
        {"unallocated source handle", {2, uint16_t(h + 1), 0, h, 0}, XmsInvalidSourceHandle},
        {"bad dest handle", {2, h, 0, 77, 0}, XmsInvalidDestHandle},
        {"source offset past the block", {2, h, 2049, 0, far}, XmsInvalidSourceOffset},
        {"dest offset past the block", {2, 0, far, h, 4096}, XmsInvalidDestOffset},
        {"length runs past the block's end", {2048, 0, far, h, 2}, XmsInvalidLength},
        {"exactly to the end", {2048, 0, far, h, 0}, 0},
        {"nothing at the very end", {0, h, 2048, 0, far}, 0},
        {"conventional source running past FFFF:FFFF", {32, 0, 0xFFFFFFFF, h, 0}, XmsInvalidLength},
        {"FFFF:FFFF reaches above 1 MiB", {16, 0, 0xFFFFFFFF, h, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(move(c.m), c.error);
    }
}

}  // namespace
