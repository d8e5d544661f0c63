#include "tools/record/runs.h"

#include <xmp.h>

#include <algorithm>

#include "intro/assets/assets.h"
#include "machine/backend.h"
#include "machine/sim/sim.h"

namespace {

constexpr double KeyDownSeconds = 0.1;
constexpr uint8_t SpaceMake = 0x39, SpaceBreak = 0xB9;
constexpr uint8_t YMake = 0x15, NMake = 0x31;

}  // namespace

double moduleSeconds() {
    xmp_context xmp = xmp_create_context();
    double seconds = 60;
    if (xmp_load_module_from_memory(xmp, ModuleImage, sizeof ModuleImage) == 0) {
        xmp_module_info info;
        xmp_get_module_info(xmp, &info);
        seconds = info.seq_data[0].duration / 1000.0;
        xmp_release_module(xmp);
    }
    xmp_free_context(xmp);
    return seconds;
}

void scriptIntroKeys(char answer, double showSeconds, bool hold) {
    sim::typeKey(answer == 'n' ? NMake : YMake, AnswerSeconds);
    double end = AnswerSeconds + showSeconds;
    sim::keyAtTime(end, SpaceMake);
    if (!hold) sim::keyAtTime(end + KeyDownSeconds, SpaceBreak);
}

// Each step of a pass takes the header's delay (speed x 65 fine-clock units
// of 256 timer clocks); a pass is frames steps, the ring frame last. The key
// comes half a step before the last pass ends, so that pass ends the run.
double animationSeconds(uint16_t frames, uint16_t speed, double loops) {
    double step = speed * 65.0 * 256.0 / TimerInputHz;
    return std::max(0.0, loops * frames * step - step / 2);
}

void scriptAnimationKey(double seconds) {
    sim::keyAtTime(seconds, SpaceMake);
    sim::keyAtTime(seconds + KeyDownSeconds, SpaceBreak);
}
