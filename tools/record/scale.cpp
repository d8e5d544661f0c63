#include "tools/record/scale.h"

#include <algorithm>
#include <cmath>

// One axis: `from` places widened k times, then `to` places over them, each
// sampled at its centre between the two nearest widened places.
std::vector<Scaler::Tap> Scaler::tapsOf(int from, int k, int to) {
    std::vector<Tap> taps(static_cast<size_t>(to));
    int widened = from * k;
    for (int i = 0; i < to; ++i) {
        double at = (i + 0.5) * widened / to - 0.5;
        int left = int(std::floor(at));
        int share = int(std::lround((at - left) * 256));
        if (share == 256) ++left, share = 0;
        int first = std::clamp(left, 0, widened - 1) / k, second = std::clamp(left + 1, 0, widened - 1) / k;
        taps[size_t(i)] = {first, second, first == second ? 0 : share};
    }
    return taps;
}

// A row of the picture scaled across, kept until a row of the same
// evenness takes its place: the frame's rows take the picture's in order,
// two neighbours at a time.
const uint16_t* Scaler::scaledAcross(const Picture& from, int row) {
    std::vector<uint16_t>& out = across[row % 2];
    if (acrossRow[row % 2] == row) return out.data();
    acrossRow[row % 2] = row;
    const uint8_t* pixels = from.rgb0.data() + size_t(row) * size_t(from.width) * 4;
    uint16_t* value = out.data();
    for (const Tap& t : columns)
        for (int c = 0; c < 3; ++c)
            *value++ =
                uint16_t(pixels[4 * t.first + c] * (256 - t.share) + pixels[4 * t.second + c] * t.share);
    return out.data();
}

void Scaler::scale(const Picture& from, int width, int height, uint8_t* to, int stride) {
    if (from.width != fromWidth || from.height != fromHeight || width != toWidth || height != toHeight) {
        int k = std::max(1, std::min(width / from.width, height / from.height));
        columns = tapsOf(from.width, k, width);
        rows = tapsOf(from.height, k, height);
        fromWidth = from.width, fromHeight = from.height, toWidth = width, toHeight = height;
        for (std::vector<uint16_t>& row : across) row.resize(size_t(width) * 3);
    }
    acrossRow[0] = acrossRow[1] = -1;
    for (int y = 0; y < height; ++y) {
        const Tap& t = rows[size_t(y)];
        const uint16_t* top = scaledAcross(from, t.first);
        const uint16_t* bottom = scaledAcross(from, t.second);
        auto* line = reinterpret_cast<uint32_t*>(to + size_t(y) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c, ++top, ++bottom)
                pixel = pixel << 8 | uint32_t((*top * (256 - t.share) + *bottom * t.share + 32768) >> 16);
            line[x] = pixel;
        }
    }
}
