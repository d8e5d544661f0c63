// decodeFrame on arbitrary frame data. Input: the chunk count (2 bytes,
// little-endian), the offset of the frame data in its paragraph (low 4 bits
// of one byte), then the frame data, which fills its 64 KiB segment from
// there (zeros behind it). Only that segment and the video segment may be
// touched; the rest of RealMemory is poisoned.

#include <cstring>

#include "flicplay/fli/fli.h"
#include "fuzz/fli/fuzz_region.h"
#include "machine/sim/sim.h"
#include "vga/vga.h"

namespace {
constexpr uint32_t FrameSegment = 0x30000;  // linear address of the frame data's segment
}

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
    decodeFrame(segment + offset, chunks);
    return 0;
}
