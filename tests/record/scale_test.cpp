// The recorder's scaler (rows cached, whole rows copied, integer shares)
// against the rule done plainly, dot by dot (machine/scale.h): the picture
// widened on each axis by the smallest whole number that reaches the frame,
// then each dot of the frame the linear blend of the two nearest widened
// pixels on each axis at its centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>

#include "machine/scale.h"
#include "tools/record/scale.h"

namespace {

Picture noise(int width, int height) {
    Picture p;
    p.resize(width, height);
    std::mt19937 random(7);
    for (size_t i = 0; i < p.rgb0.size(); ++i) p.rgb0[i] = i % 4 == 3 ? 0 : uint8_t(random());
    return p;
}

// Where dot i of `to` samples an axis of `from` pixels widened k times: the
// two pixels and the second's share.
void sample(int from, int to, int i, int& first, int& second, double& share) {
    int k = wholeNumberScale(from, to), widened = from * k;
    double at = (i + 0.5) * widened / to - 0.5;
    double left = std::floor(at);
    share = at - left;
    first = std::clamp(int(left), 0, widened - 1) / k;
    second = std::clamp(int(left) + 1, 0, widened - 1) / k;
}

// The frame in 0x00RRGGBB pixels.
std::vector<uint32_t> plainly(const Picture& from, int width, int height) {
    std::vector<uint32_t> frame(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        int top, bottom;
        double down;
        sample(from.height, height, y, top, bottom, down);
        for (int x = 0; x < width; ++x) {
            int left, right;
            double across;
            sample(from.width, width, x, left, right, across);
            auto level = [&](int row, int column, int c) {
                return double(from.rgb0[(size_t(row) * from.width + size_t(column)) * 4 + size_t(c)]);
            };
            uint32_t pixel = 0;
            for (int c = 0; c < 3; ++c) {
                double upper = level(top, left, c) * (1 - across) + level(top, right, c) * across;
                double lower = level(bottom, left, c) * (1 - across) + level(bottom, right, c) * across;
                pixel = pixel << 8 | uint32_t(std::lround(upper * (1 - down) + lower * down));
            }
            frame[size_t(y) * width + size_t(x)] = pixel;
        }
    }
    return frame;
}

TEST(Scaler, AsTheRuleDonePlainlyUpToRounding) {
    struct Case {
        int fromWidth, fromHeight, width, height;
        bool exact;  // whole-number scales are nearest neighbour alone
    };
    for (Case c : {Case{320, 200, 720, 400, false}, Case{320, 200, 1440, 1080, false},
                   Case{720, 400, 1440, 1080, false}, Case{720, 400, 720, 400, true},
                   Case{320, 200, 1280, 800, true}, Case{320, 200, 1281, 799, false}}) {
        SCOPED_TRACE(std::to_string(c.fromWidth) + " x " + std::to_string(c.fromHeight) + " to " +
                     std::to_string(c.width) + " x " + std::to_string(c.height));
        Picture from = noise(c.fromWidth, c.fromHeight);
        std::vector<uint32_t> ours(size_t(c.width) * c.height), reference = plainly(from, c.width, c.height);
        Scaler scaler;
        scaler.scale(from, c.width, c.height, reinterpret_cast<uint8_t*>(ours.data()), c.width * 4);
        int most = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                most =
                    std::max(most, std::abs(int(ours[i] >> shift & 255) - int(reference[i] >> shift & 255)));
        // Off by rounding alone (shares in 1/256); a sampling point out of
        // place shows on noise as a difference of many levels.
        EXPECT_LE(most, c.exact ? 0 : 2);
    }
}

}  // namespace
