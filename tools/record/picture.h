#pragma once
// A picture as the recorder hands it on: 8-bit R, G, B and an unused byte per
// pixel, in that order in memory (FFmpeg's rgb0), rows top to bottom.
#include <cstddef>
#include <cstdint>
#include <vector>

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb0;  // width x height x 4

    void resize(int w, int h) {
        width = w, height = h;
        rgb0.resize(size_t(w) * size_t(h) * 4);
    }
    bool operator==(const Picture&) const = default;
};

// One pixel in rgb0 order from 6-bit levels R, G, B (dacLevelTo8).
uint32_t rgb0Pixel(const uint8_t* levels);

struct ScanFrame;

// A frame as the core scans it out: its pixels through the DAC's 6-bit levels.
void drawScanFrame(const ScanFrame& frame, Picture& out);
