// The recorder's scaler against libswscale doing the same in two steps: the
// picture widened by the largest whole number that fits (nearest neighbour),
// then bilinear to the frame.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <random>

#include "tools/record/scale.h"

namespace {

Picture noise(int width, int height) {
    Picture p;
    p.resize(width, height);
    std::mt19937 random(7);
    for (size_t i = 0; i < p.rgb0.size(); ++i) p.rgb0[i] = i % 4 == 3 ? 0 : uint8_t(random());
    return p;
}

// The frame as libswscale makes it, in 0x00RRGGBB pixels.
std::vector<uint32_t> bySwscale(const Picture& from, int width, int height) {
    int k = std::max(1, std::min(width / from.width, height / from.height));
    Picture widened;
    widened.resize(from.width * k, from.height * k);
    for (int y = 0; y < widened.height; ++y)
        for (int x = 0; x < widened.width; ++x)
            std::copy_n(&from.rgb0[(size_t(y / k) * from.width + size_t(x / k)) * 4], 4,
                        &widened.rgb0[(size_t(y) * widened.width + size_t(x)) * 4]);
    SwsContext* sws =
        sws_getContext(widened.width, widened.height, AV_PIX_FMT_RGB0, width, height, AV_PIX_FMT_0RGB32,
                       SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
    std::vector<uint32_t> frame(size_t(width) * height);
    const uint8_t* source[1] = {widened.rgb0.data()};
    int sourceStride[1] = {widened.width * 4};
    uint8_t* target[1] = {reinterpret_cast<uint8_t*>(frame.data())};
    int targetStride[1] = {width * 4};
    sws_scale(sws, source, sourceStride, 0, widened.height, target, targetStride);
    sws_freeContext(sws);
    return frame;
}

TEST(Scaler, AsSwscalesWidenedBilinearUpToRounding) {
    struct Case {
        int fromWidth, fromHeight, width, height;
        bool exact;  // whole-number scales are nearest neighbour alone
    };
    for (Case c : {Case{320, 200, 720, 400, false}, Case{320, 200, 1440, 1080, false},
                   Case{720, 400, 1440, 1080, false}, Case{720, 400, 720, 400, true},
                   Case{320, 200, 1280, 800, true}}) {
        SCOPED_TRACE(std::to_string(c.fromWidth) + " x " + std::to_string(c.fromHeight) + " to " +
                     std::to_string(c.width) + " x " + std::to_string(c.height));
        Picture from = noise(c.fromWidth, c.fromHeight);
        std::vector<uint32_t> ours(size_t(c.width) * c.height),
            reference = bySwscale(from, c.width, c.height);
        Scaler scaler;
        scaler.scale(from, c.width, c.height, reinterpret_cast<uint8_t*>(ours.data()), c.width * 4);
        int most = 0;
        for (size_t i = 0; i < ours.size(); ++i)
            for (int shift = 0; shift < 32; shift += 8)
                most =
                    std::max(most, std::abs(int(ours[i] >> shift & 255) - int(reference[i] >> shift & 255)));
        // Off by rounding alone (libswscale weighs in finer steps); a sampling
        // point out of place shows on noise as a difference of many levels.
        EXPECT_LE(most, c.exact ? 0 : 2);
    }
}

}  // namespace
