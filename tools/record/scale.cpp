#include "tools/record/scale.h"

#include <algorithm>
#include <cmath>

#include "machine/scale.h"

WholeScale wholeScale(const Picture& from, int width, int height) {
    return {wholeNumberScale(from.width, width), wholeNumberScale(from.height, height)};
}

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
    size_t width = columns.size();
    for (size_t x = 0; x < width; ++x) {
        const Tap& t = columns[x];
        const uint8_t* a = pixels + 4 * t.first;
        const uint8_t* b = pixels + 4 * t.second;
        for (size_t c = 0; c < 3; ++c) out[c * width + x] = uint16_t(a[c] * (256 - t.share) + b[c] * t.share);
    }
    return out.data();
}

void Scaler::scale(const Picture& from, int width, int height, uint8_t* to, int stride) {
    if (from.width != fromWidth || from.height != fromHeight || width != toWidth || height != toHeight) {
        WholeScale k = wholeScale(from, width, height);
        columns = tapsOf(from.width, k.across, width);
        rows = tapsOf(from.height, k.down, height);
        fromWidth = from.width, fromHeight = from.height, toWidth = width, toHeight = height;
        for (std::vector<uint16_t>& row : across) row.resize(size_t(width) * 3);
    }
    acrossRow[0] = acrossRow[1] = -1;
    for (int y = 0; y < height; ++y) {
        const Tap& t = rows[size_t(y)];
        auto* line = reinterpret_cast<uint32_t*>(to + size_t(y) * size_t(stride));
        // A row taken from the same places as the one above is the same.
        if (y > 0 && t == rows[size_t(y) - 1]) {
            std::copy_n(line - stride / 4, width, line);
            continue;
        }
        const uint16_t* top = scaledAcross(from, t.first);
        const uint16_t* bottom = scaledAcross(from, t.second);
        uint32_t topShare = uint32_t(256 - t.share), bottomShare = uint32_t(t.share);
        auto level = [&](int c, int x) {
            size_t i = size_t(c) * size_t(width) + size_t(x);
            return (top[i] * topShare + bottom[i] * bottomShare + 32768) >> 16;
        };
        // The same for a row of the picture's own (every row at a whole
        // number of rows per row): no multiplying.
        auto own = [&](int c, int x) {
            return uint32_t(top[size_t(c) * size_t(width) + size_t(x)] + 128) >> 8;
        };
        if (t.share == 0)
            for (int x = 0; x < width; ++x) line[x] = own(0, x) << 16 | own(1, x) << 8 | own(2, x);
        else
            for (int x = 0; x < width; ++x) line[x] = level(0, x) << 16 | level(1, x) << 8 | level(2, x);
    }
}
