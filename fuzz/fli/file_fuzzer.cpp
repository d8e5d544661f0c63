// fli2png's whole-file path on arbitrary files: header checks, frame
// walking and decodeFrame over every frame (no PNG is written).

#include "fuzz/fli/fuzz_region.h"
#include "machine/sim/sim.h"
#include "tools/fli2png/fli2png.h"

namespace {
uint32_t checksum;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sim::reset();
    // Where decodeFliFile's frame buffer will be: the first block getMem gives.
    void* probe = getMem(65534);
    uint32_t linear = uint32_t(static_cast<uint8_t*>(probe) - RealMemory);
    freeMem(probe, 65534);
    fenceSegments(linear);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FliSummary summary;
    decodeFliFile(
        data, size,
        [](uint32_t, const uint8_t* pixels, const uint8_t* dac) {
            checksum += pixels[checksum % 64000] + dac[checksum % 768];
            return true;
        },
        summary);
    return 0;
}
