#pragma once
// A picture scaled to a frame's size as every backend scales it
// (machine/scale.h): each axis by the smallest whole number that reaches the
// frame, nearest neighbour, then linear down to the frame. Done in one pass
// over the picture as it is (the whole-number step only moves the sampling
// points), into rows of 32-bit pixels 0x00RRGGBB (FFmpeg's 0RGB32), the form
// FFV1 takes RGB in.
#include <cstdint>
#include <vector>

#include "tools/record/picture.h"

// Step 1's whole numbers for `from` into width x height, across and down.
struct WholeScale {
    int across, down;
};
WholeScale wholeScale(const Picture& from, int width, int height);

class Scaler {
public:
    // stride: bytes from one row of `to` to the next.
    void scale(const Picture& from, int width, int height, uint8_t* to, int stride);

private:
    // Where each place of one axis of the frame takes its colour from: two
    // places of the picture, and the second's share out of 256.
    struct Tap {
        int first, second, share;
        bool operator==(const Tap&) const = default;
    };
    static std::vector<Tap> tapsOf(int from, int k, int to);
    std::vector<Tap> columns, rows;
    int fromWidth = 0, fromHeight = 0, toWidth = 0, toHeight = 0;
    // Two of the picture's rows scaled across (an odd row in the second):
    // the R, G and B of each place, channel after channel, in 1/256 steps
    // of a level.
    std::vector<uint16_t> across[2];
    int acrossRow[2];
    const uint16_t* scaledAcross(const Picture& from, int row);
};
