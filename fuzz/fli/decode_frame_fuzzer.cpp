// decodeFrame on arbitrary frame data, held to decodeFramePlain: both start
// from the same screen and DAC, and any pixel or DAC entry that differs
// aborts. Input: the chunk count (2 bytes, little-endian), the offset of the
// frame data in its paragraph (low 4 bits of one byte), then the frame data,
// which fills its 64 KiB segment from there (zeros behind it). Only that
// segment and the video segment may be touched; the rest of RealMemory is
// poisoned.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flicplay/fli/fli.h"
#include "fuzz/fli/fuzz_region.h"
#include "machine/sim/sim.h"
#include "vga/vga.h"

namespace {
constexpr uint32_t FrameSegment = 0x30000;  // linear address of the frame data's segment

struct State {
    uint8_t screen[0x10000];
    uint8_t dac[768];
};

void save(State& s) {
    std::memcpy(s.screen, Screen, sizeof s.screen);
    readDac(0, s.dac, 256);
}

State before, plain, fast;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sim::reset();
    biosSetVideoMode(0x13);
    fenceSegments(FrameSegment);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    uint16_t chunks = uint16_t(data[0] | data[1] << 8);
    uint32_t offset = data[2] & 15;
    data += 3;
    size -= 3;
    uint8_t* segment = RealMemory + FrameSegment;
    size_t n = size < 0x10000 - offset ? size : 0x10000 - offset;
    std::memset(segment, 0, 0x10000);
    std::memcpy(segment + offset, data, n);
    save(before);
    decodeFramePlain(segment + offset, chunks);
    save(plain);
    std::memcpy(Screen, before.screen, sizeof before.screen);
    writeDac(0, before.dac, 256);
    decodeFrame(segment + offset, chunks);
    save(fast);
    for (uint32_t i = 0; i < sizeof fast.screen; i++)
        if (fast.screen[i] != plain.screen[i]) {
            std::fprintf(stderr, "decodeFrame and decodeFramePlain differ at screen offset %u\n", i);
            std::abort();
        }
    if (std::memcmp(fast.dac, plain.dac, sizeof fast.dac) != 0) {
        std::fprintf(stderr, "decodeFrame and decodeFramePlain leave different DACs\n");
        std::abort();
    }
    return 0;
}
