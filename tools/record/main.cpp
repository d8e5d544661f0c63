// build/record: a run of intro or flicplay on the simulated PC, written to a
// video file. The keys are those a person would give, at set moments; the
// programs are the same as on the host.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "flicplay/fli/fli.h"
#include "flicplay/startup.h"
#include "intro/control/intro.h"
#include "machine/sim/sim.h"
#include "tools/fli2png/fli2png.h"
#include "tools/record/capture.h"
#include "tools/record/runs.h"
#include "tools/record/text_screen.h"
#include "tools/version.h"

namespace {

const char Usage[] =
    "usage: record intro OUT [--answer y|n] [--show SECONDS] [--hold]\n"
    "       record flicplay OUT [--file FLI] [--seconds S | --loops N]\n"
    "common options: [--fps native|60] [--scale N] [--quiet]\n"
    "\n"
    "Runs the program on the simulated PC and writes what its screen showed and\n"
    "its sound played to OUT: .mkv lossless (FFV1, FLAC), .mp4 (H.264, AAC).\n"
    "\n"
    "intro      the question is answered after 2 seconds (--answer, default y:\n"
    "           Sound Blaster; n: PC speaker); a key ends the show after SECONDS\n"
    "           (default: one pass of the music, %.1f s); the closing page runs\n"
    "           with its waits, or shortened by a key held through it (--hold).\n"
    "flicplay   plays FLI (default keldnfo.000 beside this program) for S seconds\n"
    "           or N passes of the animation (default 1), then a key.\n"
    "--fps      native: every frame at the VGA's 70.086 Hz (default); 60: 60 frames\n"
    "           a second, each showing the VGA frame of its moment.\n"
    "--scale N  frames of N x 720 x 400 (4:3 flagged) instead of 1440 x 1080.\n"
    "--quiet    no progress line (there is none either when standard error is\n"
    "           not a terminal).\n";

std::string partFile;  // removed on a signal
void onSignal(int signal) {
    if (!partFile.empty()) unlink(partFile.c_str());
    _exit(128 + signal);
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "record: %s\n", why.c_str());
    std::exit(1);
}

double number(const char* option, const char* text) {
    char* end = nullptr;
    double v = text ? std::strtod(text, &end) : 0;
    if (!text || *end != 0 || !(v >= 0))
        fail(std::string(option) + " wants a number, not '" + (text ? text : "") + "'");
    return v;
}

struct Options {
    std::string program, out;
    char answer = 'y';
    double show = -1;
    bool hold = false;
    std::string file;
    double seconds = -1, loops = 1;
    bool fps60 = false;
    int scale = 0;
    bool quiet = false;
};

Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::printf(Usage, moduleSeconds());
            std::exit(0);
        }
    if (args.size() < 2 || (args[0] != "intro" && args[0] != "flicplay")) {
        std::fprintf(stderr, Usage, moduleSeconds());
        std::exit(2);
    }
    o.program = args[0];
    o.out = args[1];
    // An option where OUT belongs: OUT was left out (a file named so is ./-NAME).
    if (o.out[0] == '-') fail("OUT, the video file, comes before the options (see --help)");
    bool intro = o.program == "intro", loopsGiven = false;
    for (size_t i = 2; i < args.size(); ++i) {
        const std::string& a = args[i];
        const char* value = i + 1 < args.size() ? args[i + 1].c_str() : nullptr;
        auto take = [&] {
            if (!value) fail(a + " wants a value");
            ++i;
            return value;
        };
        if (a == "--quiet")
            o.quiet = true;
        else if (a == "--fps") {
            std::string v = take();
            if (v != "native" && v != "60") fail("--fps is native or 60");
            o.fps60 = v == "60";
        } else if (a == "--scale") {
            double v = number("--scale", take());
            if (v < 1 || v > 8 || v != int(v)) fail("--scale is a whole number from 1 to 8");
            o.scale = int(v);
        } else if (intro && a == "--answer") {
            std::string v = take();
            if (v != "y" && v != "n") fail("--answer is y or n");
            o.answer = v[0];
        } else if (intro && a == "--show")
            o.show = number("--show", take());
        else if (intro && a == "--hold")
            o.hold = true;
        else if (!intro && a == "--file")
            o.file = take();
        else if (!intro && a == "--seconds")
            o.seconds = number("--seconds", take());
        else if (!intro && a == "--loops") {
            o.loops = number("--loops", take());
            loopsGiven = true;
            if (o.loops < 1 || o.loops != int(o.loops)) fail("--loops is a whole number from 1");
        } else
            fail("unknown option " + a + " (see --help)");
    }
    if (o.seconds >= 0 && loopsGiven) fail("--seconds and --loops exclude each other");
    return o;
}

void setUpIntro(const Options& o) {
    sim::reset();
    scriptIntroKeys(o.answer, o.show >= 0 ? o.show : moduleSeconds(), o.hold);
}

std::string besideThisProgram(const char* name) {
    std::error_code ignored;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ignored);
    return (self.parent_path() / name).string();
}

// Refuses a file the player would not play; returns the seconds of its run.
double checkAnimation(const Options& o, const std::vector<uint8_t>& bytes) {
    sim::reset();
    FliSummary summary;
    std::string why = decodeFliFile(
        bytes.data(), bytes.size(), [](uint32_t, const uint8_t*, const uint8_t*) { return true; }, summary);
    if (!why.empty()) fail(o.file + ": not an animation flicplay plays: " + why);
    return o.seconds >= 0 ? o.seconds : animationSeconds(summary.frames, summary.speed, o.loops);
}

void setUpFlicplay(Options& o) {
    if (o.file.empty()) o.file = besideThisProgram("keldnfo.000");
    std::ifstream in(o.file, std::ios::binary);
    if (!in) fail("cannot read " + o.file + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail("cannot read " + o.file + ": " + std::strerror(errno));
    double seconds = checkAnimation(o, bytes);
    sim::reset();
    std::ofstream copy(sim::directory() + "/keldnfo.000", std::ios::binary);
    copy.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!copy.flush()) fail("cannot copy " + o.file + " for the machine");
    scriptAnimationKey(seconds);
}

}  // namespace

int main(int argc, char** argv) {
    if (printVersion(argc, argv, "record")) return 0;
    av_log_set_level(AV_LOG_ERROR);
    Options o = parse(argc, argv);
    if (!knownEnding(o.out)) fail(o.out + ": unknown ending (use .mkv or .mp4)");
    bool intro = o.program == "intro";
    if (intro)
        setUpIntro(o);
    else
        setUpFlicplay(o);

    VideoFormat format;
    if (o.scale > 0) format.width = TextScreen::Width * o.scale, format.height = TextScreen::Height * o.scale;
    if (o.fps60) format.rateNum = 60, format.rateDen = 1;
    format.sound = intro;
    partFile = partPathOf(o.out);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, onSignal);
    VideoFile file;
    std::string why = file.open(o.out, format);
    if (!why.empty()) fail(why);

    CaptureSettings settings;
    settings.fps60 = o.fps60;
    bool progress = !o.quiet && isatty(2);
    auto started = std::chrono::steady_clock::now();
    auto report = [&](double seconds, int64_t frames, int64_t bytes) {
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::fprintf(stderr, "\r%8.1f s emulated  %7lld frames  %6.1fx real time  %8.1f MB ", seconds,
                     (long long)frames, wall > 0 ? seconds / wall : 0.0, double(bytes) / 1e6);
    };
    if (progress) settings.progress = report;
    int exitCode = 0;
    why = captureRun(intro ? introMain : flicplayMain, file, settings, exitCode);
    if (why.empty()) why = file.finish();
    if (progress) {
        report(sim::seconds(), file.frames(), why.empty() ? int64_t(std::filesystem::file_size(o.out)) : 0);
        std::fputc('\n', stderr);
    }
    if (!why.empty()) fail(why);
    return 0;
}
