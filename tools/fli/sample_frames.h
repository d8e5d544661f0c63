#pragma once
// Deterministic picture sequences for tests, fuzz seeds and benchmarks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/fli/fli_encoder.h"

// A mix that exercises every chunk the encoder writes: a full picture, small
// moving shapes (FLI_LC), scattered changes, a black frame, an unchanged
// frame, noise (FLI_COPY), flat bands (FLI_BRUN) and palette changes of a few
// entries, of all entries and of none.
std::vector<FliFrame> sampleAnimation(int frames, uint32_t seed);

// Frames that change every pixel with short runs, so that each one is a
// full-screen FLI_BRUN.
std::vector<FliFrame> denseBrunAnimation(int frames, uint32_t seed);

// Frames that each change a dense scatter of short stretches on every line
// (copies of 1 to 8 pixels, fills of 5 to 16, gaps of 3 to 8), so that each
// one after the first is a full-screen FLI_LC. The stretches move from frame
// to frame, as an animation's changes do; with sameStretches every frame
// changes the same ones, and the ring frame is an FLI_LC too.
std::vector<FliFrame> denseLcAnimation(int frames, uint32_t seed, bool sameStretches = false);
