#include "tests/flicplay/shown.h"

#include <fstream>

#include "flicplay/fli/fli.h"
#include "flicplay/flicplay.h"
#include "machine/backend.h"
#include "machine/sim/sim.h"
#include "tools/fli/fli_encoder.h"

namespace shown {
namespace {

std::vector<Drawn> drawn;
uint64_t stopAt = 0;
std::function<void(const uint8_t*, const uint8_t*)> observer;

}  // namespace

void watch(uint64_t stopAfter) {
    drawn.clear();
    stopAt = stopAfter;
    observer = nullptr;
}

const std::vector<Drawn>& frames() { return drawn; }
void onDrawn(std::function<void(const uint8_t*, const uint8_t*)> each) { observer = std::move(each); }

uint64_t pictureHash(const uint8_t* screen, const uint8_t* dac) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    };
    add(screen, 64000);
    add(dac, 768);
    return h;
}

std::vector<uint8_t> markFrame(uint8_t mark) {
    return fliFrame(1, fliChunk(FLI_COLOR, {1, 0, 0, 1, mark, 0, 0}));
}

std::vector<uint8_t> markedFile(uint16_t frames, uint16_t speed) {
    std::vector<uint8_t> body;
    for (int k = 1; k <= frames + 1; k++) {
        std::vector<uint8_t> f = markFrame(uint8_t(k <= frames ? k : 1));
        body.insert(body.end(), f.begin(), f.end());
    }
    return fliFile(frames, speed, body);
}

std::vector<int> marks() {
    std::vector<int> out;
    for (const Drawn& d : drawn) out.push_back(d.mark);
    return out;
}

std::string animationPath() { return sim::directory() + "/keldnfo.000"; }

void writeAnimation(const std::vector<uint8_t>& bytes) {
    std::ofstream(animationPath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int play(const std::vector<uint8_t>& file, bool xms, uint64_t stopAfter, const char* tail) {
    sim::reset();
    sim::setXms(xms);
    writeAnimation(file);
    watch(stopAfter);
    sim::keyAtTime(60, 0x01);  // should the stop never come
    return sim::run(flicplayMain, tail);
}

void recordDrawn() {
    drawn.push_back({sim::seconds() * TimerInputHz / 256, pictureHash(sim::screen(), sim::dac()), sim::dac()[0]});
    if (observer) observer(sim::screen(), sim::dac());
    if (stopAt != 0 && drawn.size() >= stopAt) keyboardReceive(0x39);  // space
}

}  // namespace shown

// The linker sends the player's calls of decodeFrame here.
extern "C" void __real__Z11decodeFramePKht(const uint8_t* frameData, uint16_t chunkCount);
extern "C" void __wrap__Z11decodeFramePKht(const uint8_t* frameData, uint16_t chunkCount) {
    __real__Z11decodeFramePKht(frameData, chunkCount);
    shown::recordDrawn();
}
