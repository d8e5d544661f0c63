#pragma once
// Makes every byte of RealMemory that decoding may not touch an
// AddressSanitizer error: all but the first 1,536 bytes (vectors and the BIOS
// data area, which the video BIOS writes), the frame data's segment and the
// video segment.

#include <cstdint>

#include "machine/machine.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define FLI_FUZZ_POISON 1
#endif
#endif

inline void fenceSegments(uint32_t frameSegmentLinear) {
#ifdef FLI_FUZZ_POISON
    auto poison = [](uint32_t from, uint32_t to) {
        if (to > from) ASAN_POISON_MEMORY_REGION(RealMemory + from, to - from);
    };
    const uint32_t low = 0x600, video = VideoMemory, segment = 0x10000;
    poison(low, frameSegmentLinear);
    poison(frameSegmentLinear + segment, video);
    poison(video + segment, RealMemorySize);
#else
    (void)frameSegmentLinear;
#endif
}
