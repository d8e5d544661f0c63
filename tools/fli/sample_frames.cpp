#include "tools/fli/sample_frames.h"

#include <algorithm>

namespace {

struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int below(int n) { return int(next() % uint32_t(n)); }
};

void gradientPalette(FliFrame& f, int shift) {
    for (int i = 0; i < 256; i++) {
        f.palette[i * 3 + 0] = uint8_t((i + shift) & 63);
        f.palette[i * 3 + 1] = uint8_t((i / 4 + shift * 3) & 63);
        f.palette[i * 3 + 2] = uint8_t((255 - i) / 4);
    }
}

void fillRect(FliFrame& f, int x, int y, int w, int h, uint8_t colour) {
    for (int r = y; r < y + h; r++)
        for (int c = x; c < x + w; c++)
            if (r >= 0 && r < 200 && c >= 0 && c < 320) f.pixels[r * 320 + c] = colour;
}

}  // namespace

std::vector<FliFrame> sampleAnimation(int frames, uint32_t seed) {
    Random random{seed};
    std::vector<FliFrame> out;
    FliFrame f;
    gradientPalette(f, 0);
    for (int i = 0; i < 64000; i++) f.pixels[i] = uint8_t((i / 320 + i % 320 / 8) & 0xFF);
    for (int n = 0; n < frames; n++) {
        switch (n % 8) {
        case 0:  // a moving square and one new palette entry
            fillRect(f, (n * 7) % 300, (n * 3) % 180, 20, 20, uint8_t(random.below(256)));
            f.palette[random.below(768)] = uint8_t(random.below(64));
            break;
        case 1:  // scattered single pixels, some columns far apart
            for (int k = 0; k < 40; k++) f.pixels[random.below(64000)] = uint8_t(random.below(256));
            f.pixels[199 * 320 + 319] ^= 1;
            break;
        case 2:  // all black, palette untouched
            f.pixels.fill(0);
            break;
        case 3:  // unchanged
            break;
        case 4:  // noise over everything, new palette throughout
            for (auto& p : f.pixels) p = uint8_t(random.below(256));
            gradientPalette(f, n);
            break;
        case 5:  // flat horizontal bands
            for (int y = 0; y < 200; y++) fillRect(f, 0, y, 320, 1, uint8_t(y / 10 + n));
            break;
        case 6:  // long runs and short copies along a few lines
            for (int y = 50; y < 60; y++)
                for (int x = 0; x < 320; x++) f.pixels[y * 320 + x] = uint8_t(x < 200 ? 7 : x * 3);
            break;
        case 7:  // a few entries at both ends of the palette
            f.palette[0] = 63;
            f.palette[765] = uint8_t(n & 63);
            fillRect(f, 300, 190, 40, 20, 255);
            break;
        }
        out.push_back(f);
    }
    return out;
}

std::vector<FliFrame> denseBrunAnimation(int frames, uint32_t seed) {
    Random random{seed};
    std::vector<FliFrame> out(static_cast<size_t>(frames));
    for (int n = 0; n < frames; n++) {
        FliFrame& f = out[size_t(n)];
        gradientPalette(f, 0);
        uint8_t colour = uint8_t(n * 2 + 1);
        for (int i = 0; i < 64000;) {
            int run = 1 + random.below(6);
            colour = uint8_t(colour + 1 + random.below(50));
            for (int k = 0; k < run && i < 64000; k++)
                f.pixels[i++] = uint8_t(colour + (k == run - 1 && run > 4 ? 1 : 0));
        }
        // Every pixel differs from the previous frame: odd frames use odd colours.
        for (auto& p : f.pixels) p = uint8_t((p & 0xFE) | (n & 1));
    }
    return out;
}

namespace {

struct Stretch {
    int at, length;  // first pixel, as an index into the picture
    bool fill;       // one colour throughout, else pixels of their own
};

// A dense scatter of short stretches on every line: copies of 1 to 8 pixels,
// fills of 5 to 16, gaps of 3 to 8 between them.
std::vector<Stretch> denseStretches(Random& random) {
    std::vector<Stretch> stretches;
    for (int y = 0; y < 200; y++) {
        for (int x = random.below(8); x < 320;) {
            bool fill = random.below(3) == 0;
            int length = std::min(fill ? 5 + random.below(12) : 1 + random.below(8), 320 - x);
            stretches.push_back({y * 320 + x, length, fill});
            x += length + 3 + random.below(6);
        }
    }
    return stretches;
}

// Gives every pixel of the stretch a colour it did not have.
void change(FliFrame& f, const Stretch& s, Random& random) {
    uint8_t* pixels = f.pixels.data() + s.at;
    if (s.fill) {
        uint8_t colour = uint8_t(random.below(256));
        while (std::count(pixels, pixels + s.length, colour) != 0) colour++;
        std::fill(pixels, pixels + s.length, colour);
    } else {
        for (int k = 0; k < s.length; k++) pixels[k] = uint8_t(pixels[k] + 1 + random.below(255));
    }
}

}  // namespace

std::vector<FliFrame> denseLcAnimation(int frames, uint32_t seed, bool sameStretches) {
    Random random{seed};
    FliFrame f;
    gradientPalette(f, 0);
    for (auto& p : f.pixels) p = uint8_t(random.below(256));
    std::vector<Stretch> stretches = denseStretches(random);
    std::vector<FliFrame> out{f};
    for (int n = 1; n < frames; n++) {
        if (!sameStretches) stretches = denseStretches(random);
        for (const Stretch& s : stretches) change(f, s, random);
        out.push_back(f);
    }
    return out;
}
