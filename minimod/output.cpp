// Output devices. The Sound Blaster is an 8-bit D/A converter. The PC speaker
// is a one-bit loudspeaker driven by pulse-width modulation from the timer:
// at 10,000 samples a second a pulse can take only a few widths, so the
// speaker devices (0 and 15) keep 16 levels, behind the small cone's
// softening of the highest frequencies.

#include "minimod/output.h"

#include <algorithm>

#include "minimod/minimod.h"

namespace {

constexpr int SpeakerLevels = 16;
constexpr int32_t SpeakerStep = 65536 / SpeakerLevels;

int16_t soundBlaster(int32_t v) {
    int32_t byte = std::clamp((v + 128) >> 8, -128, 127);
    return int16_t(byte << 8);
}

int16_t speaker(DeviceSound& s, int32_t v) {
    s.speakerCone += (v - s.speakerCone) * 3 / 4;
    int32_t width = (s.speakerCone + (s.speakerCone >= 0 ? SpeakerStep / 2 : -SpeakerStep / 2)) / SpeakerStep;
    width = std::clamp(width, -SpeakerLevels / 2, SpeakerLevels / 2 - 1);
    return int16_t(width * SpeakerStep);
}

}  // namespace

bool shapeOutput(DeviceSound& s, int16_t* samples, int count) {
    for (int i = 0; i < count; ++i) {
        int32_t gain = RampSamples;
        if (s.rampOut >= 0) {
            gain = s.rampOut;
            if (s.rampOut > 0) --s.rampOut;
        } else if (s.rampIn < RampSamples) {
            gain = s.rampIn++;
        }
        int32_t v = int32_t(samples[i]) * gain / RampSamples;
        samples[i] = s.device == DeviceSoundBlaster ? soundBlaster(v) : speaker(s, v);
    }
    return s.rampOut != 0;
}
