/*
 * Turns the simulated display's scan-outs into a list of distinct pictures for the tests to
 * compare, and builds small files whose frames can be recognised in that list. The retrace hook
 * set by watch extends the list during the run, hands each addition to the observer and presses a
 * key at the chosen count. List, stop count and observer are shared state that watch starts
 * afresh, so it must follow sim::reset and precede the run.
 */
#include "tests/flicplay/shown.h"

#include <fstream>

#include "flicplay/fli/fli.h"
#include "flicplay/startup.h"
#include "machine/backend.h"
#include "machine/sim/sim.h"
#include "tools/fli/fli_encoder.h"

namespace shown {
namespace {

std::vector<Picture> pictures;
uint64_t stopAt = 0;
std::function<void(const uint8_t*, const uint8_t*)> observer;

// At every frame scanned out: a picture the record has not seen yet is new.
void onFrame() {
    const std::vector<sim::ShownFrame>& record = sim::shownFrames();
    if (record.size() == pictures.size()) return;
    const sim::ShownFrame& f = record.back();
    // The mark is read back as markFrame split it: 65 goes out as red 1 and green 1, and 1 | 1 <<
    // 6 is 65 again.
    pictures.push_back({f.seconds * TimerInputHz / 256, pictureHash(f.screen.data(), f.dac.data()),
                        f.dac[0] | f.dac[1] << 6});
    if (observer) observer(f.screen.data(), f.dac.data());
    if (stopAt != 0 && pictures.size() == stopAt) keyboardReceive(0x39);  // space
}

}  // namespace

void watch(uint64_t stopAfter) {
    pictures.clear();
    stopAt = stopAfter;
    // An observer given to onShown before watch, or before play, which calls watch, is dropped
    // here.
    observer = nullptr;
    sim::recordShownFrames();
    sim::onRetrace([](uint64_t, const uint8_t*, const uint8_t*) { onFrame(); });
}

const std::vector<Picture>& frames() { return pictures; }
void onShown(std::function<void(const uint8_t*, const uint8_t*)> each) { observer = std::move(each); }

uint64_t pictureHash(const uint8_t* screen, const uint8_t* dac) {
    uint64_t h = 1469598103934665603ull;
    auto add = [&](const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    };
    add(screen, 64000);
    add(dac, 768);
    return h;
}

std::vector<uint8_t> markFrame(uint16_t mark) {
    return fliFrame(1, fliChunk(FLI_COLOR, {1, 0, 0, 1, uint8_t(mark & 63), uint8_t(mark >> 6 & 63), 0}));
}

std::vector<uint8_t> markedFile(uint16_t frames, uint16_t speed) {
    std::vector<uint8_t> body;
    // An int counter, since frames + 1 is 65,536 for the longest file.
    for (int k = 1; k <= frames + 1; k++) {
        std::vector<uint8_t> f = markFrame(uint16_t(k <= frames ? k : 1));
        body.insert(body.end(), f.begin(), f.end());
    }
    return fliFile(frames, speed, body);
}

std::vector<int> marks() {
    std::vector<int> out;
    for (const Picture& p : pictures) out.push_back(p.mark);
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

}  // namespace shown
