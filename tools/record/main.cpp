// build/record: a run of intro or flicplay on the simulated PC, written to a
// video file. The keys are those a person would give, at set moments; the
// programs are the same as on the host.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "flicplay/fli/fli.h"
#include "flicplay/startup.h"
#include "intro/assets/assets.h"
#include "intro/control/intro.h"
#include "machine/frame.h"
#include "machine/sim/sim.h"
#include "machine/stop_signals.h"
#include "tools/fli2png/fli2png.h"
#include "tools/record/capture.h"
#include "tools/record/runs.h"
#include "tools/version.h"

namespace {

const char Usage[] =
    "usage: record intro OUT [--answer y|n] [--show SECONDS] [--hold]\n"
    "       record flicplay OUT [--file FLI] [--seconds S | --loops N]\n"
    "common options: [--fps native|60] [--scale N] [--quality N] [--tail SECONDS] [--quiet]\n"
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
    "--quality N  .mp4: x264's constant rate factor, a whole number from 0\n"
    "           (lossless) to 51 (smallest file); default %d.\n"
    "--tail S   the last screen held for S seconds after the program ends (default\n"
    "           3, at most 3600).\n"
    "--quiet    no progress line (there is none either when standard error is\n"
    "           not a terminal).\n";

// Longest run recorded: a show or an animation of at most an hour.
constexpr double MostSeconds = 3600;
constexpr uint64_t MostLoops = 100000;
// The extended memory the machine gives flicplay, which holds the whole file
// in one block; the player needs a kilobyte more than the file takes.
constexpr uint32_t MachineXmsKb = 15360;

// The progress line: shown and not yet ended, or ended for good. The lock
// keeps a line from being shown after its end, which may come from the
// thread that ends the run on a signal.
struct ProgressLine {
    std::timed_mutex lock;
    bool shown = false, ended = false;
};
ProgressLine progressLine;

// Ends the progress line, once; a line being written that long is left.
void endProgressLine() {
    std::unique_lock<std::timed_mutex> guard(progressLine.lock, std::chrono::milliseconds(100));
    if (!guard) return;
    if (progressLine.shown) std::fputc('\n', stderr);
    progressLine.shown = false;
    progressLine.ended = true;
}

[[noreturn]] void fail(const std::string& why) {
    endProgressLine();
    std::fprintf(stderr, "record: %s\n", why.c_str());
    std::exit(1);
}

// A finite number from 0 to most.
double number(const std::string& option, const char* text, double most) {
    char* end = nullptr;
    double v = *text ? std::strtod(text, &end) : -1;
    if (!(v >= 0 && v <= most) || *end != 0)
        fail(option + " wants a number from 0 to " + std::to_string(int(most)) + ", not '" + text + "'");
    return v;
}

// A whole number from least to most, in decimal digits.
uint64_t whole(const std::string& option, const char* text, uint64_t least, uint64_t most) {
    std::string range = " from " + std::to_string(least) + " to " + std::to_string(most);
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text))
        fail(option + " is a whole number" + range + ", not '" + text + "'");
    errno = 0;
    unsigned long long v = std::strtoull(text, nullptr, 10);
    if (errno == ERANGE || v < least || v > most) fail(option + " is" + range + ", not " + text);
    return v;
}

struct Options {
    std::string program, out;
    char answer = 'y';
    double show = -1;
    bool hold = false;
    std::string file;
    double seconds = -1;
    uint64_t loops = 1;
    bool fps60 = false;
    int scale = 0;
    double tail = 3;
    int quality = -1;
    bool quiet = false;
};

Options parse(int argc, char** argv) {
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::printf(Usage, moduleSeconds(), VideoFormat().quality);
            std::exit(0);
        }
    if (args.empty() || (args[0] != "intro" && args[0] != "flicplay")) {
        std::fprintf(stderr, Usage, moduleSeconds(), VideoFormat().quality);
        std::exit(2);
    }
    o.program = args[0];
    bool intro = o.program == "intro", loopsGiven = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto take = [&] {
            if (i + 1 == args.size()) fail(a + " wants a value");
            return args[++i].c_str();
        };
        if (a == "-") {
            fail("standard output is not supported: OUT is a file name (.mkv or .mp4)");
        } else if (a[0] != '-') {
            if (!o.out.empty()) fail("one OUT only, not '" + o.out + "' and '" + a + "'");
            o.out = a;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--fps") {
            std::string v = take();
            if (v != "native" && v != "60") fail("--fps is native or 60");
            o.fps60 = v == "60";
        } else if (a == "--scale") {
            o.scale = int(whole("--scale", take(), 1, 8));
        } else if (a == "--quality") {
            o.quality = int(whole("--quality", take(), 0, 51));
        } else if (a == "--tail") {
            o.tail = number("--tail", take(), MostSeconds);
        } else if (intro && a == "--answer") {
            std::string v = take();
            if (v != "y" && v != "n") fail("--answer is y or n");
            o.answer = v[0];
        } else if (intro && a == "--show") {
            o.show = number("--show", take(), MostSeconds);
        } else if (intro && a == "--hold") {
            o.hold = true;
        } else if (!intro && a == "--file") {
            o.file = take();
            if (o.file.empty()) fail("--file wants a file name");
        } else if (!intro && a == "--seconds") {
            o.seconds = number("--seconds", take(), MostSeconds);
        } else if (!intro && a == "--loops") {
            o.loops = whole("--loops", take(), 1, MostLoops);
            loopsGiven = true;
        } else {
            fail("unknown option " + a + " (see --help)");
        }
    }
    if (o.out.empty()) fail("OUT, the video file, is missing (see --help)");
    if (o.seconds >= 0 && loopsGiven) fail("--seconds and --loops exclude each other");
    return o;
}

// A fresh machine, whose folder goes if a signal ends the run.
void resetMachine() {
    sim::reset();
    removeOnStop(sim::directory());
}

// The intro writes its module into its folder: without room for it there the
// show would run silent.
void checkModuleFits() {
    std::string probe = sim::directory() + "/module-room";
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool fits = fd >= 0 && write(fd, ModuleImage, sizeof ModuleImage) == ssize_t(sizeof ModuleImage);
    int error = errno;
    if (fd >= 0) close(fd);
    unlink(probe.c_str());
    if (!fits)
        fail("cannot write the music's module in " + sim::directory() + " (TMPDIR): " + std::strerror(error) +
             "; the soundtrack would be silent");
}

void setUpIntro(const Options& o) {
    resetMachine();
    checkModuleFits();
    scriptIntroKeys(o.answer, o.show >= 0 ? o.show : moduleSeconds(), o.hold);
}

// The bundled animation: beside this program in the build, in the release's
// data folder when installed (bin/zynthra-record, share/zynthra-vga/).
std::string bundledAnimation() {
    std::error_code ignored;
    std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path();
    std::filesystem::path installed = folder.parent_path() / "share/zynthra-vga/keldnfo.000";
    if (!std::filesystem::exists(folder / "keldnfo.000", ignored) &&
        std::filesystem::exists(installed, ignored))
        return installed.string();
    return (folder / "keldnfo.000").string();
}

uint32_t field32(const uint8_t* at) { return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24; }

// What the player refuses without a word, though the frames decode: it
// loads the file whole into one block of the size the header gives, in
// kilobytes (rounded up; the move of an odd last piece takes a byte more).
std::string playerRefuses(const uint8_t* header, uint64_t length) {
    uint32_t size = field32(header);
    uint64_t kilobytes = (uint32_t(size + 1023)) >> 10;
    if (header[6] == 0 && header[7] == 0) return "it has no frames (the header's count is 0)";
    if (kilobytes == 0) return "the header's size field (" + std::to_string(size) + ") is not a length";
    if (kilobytes >= MachineXmsKb)
        return std::to_string(size) + " bytes; flicplay holds less than " + std::to_string(MachineXmsKb) +
            " KiB in extended memory";
    if (length + (length & 1) > kilobytes * 1024)
        return "it is longer (" + std::to_string(length) + " bytes) than its header's size field (" +
            std::to_string(size) + ")";
    return "";
}

// Refuses a file the player would not play, reading it a piece at a time;
// returns the seconds of its run.
double checkAnimation(const Options& o, int fd, uint64_t length) {
    resetMachine();
    int readError = 0;
    FliSource source = [&](uint8_t* to, size_t count) {
        size_t got = 0;
        while (got < count) {
            ssize_t n = read(fd, to + got, count - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) readError = errno;
            if (n <= 0) break;
            got += size_t(n);
        }
        return got;
    };
    uint8_t header[sizeof(FliHeader)] = {};
    bool headerSeen = false;
    FliSource first = [&](uint8_t* to, size_t count) {
        size_t got = source(to, count);
        if (!headerSeen) std::memcpy(header, to, std::min(got, sizeof header));
        headerSeen = true;
        return got;
    };
    FliSummary summary;
    std::string why = decodeFliStream(
        first, [](uint32_t, const uint8_t*, const uint8_t*) { return true; }, summary);
    if (readError) fail("cannot read " + o.file + ": " + std::strerror(readError));
    if (why.empty()) why = playerRefuses(header, length);
    if (!why.empty()) fail(o.file + ": not an animation flicplay plays: " + why);
    double seconds =
        o.seconds >= 0 ? o.seconds : animationSeconds(summary.frames, summary.speed, double(o.loops));
    if (seconds > MostSeconds)
        fail(std::to_string(o.loops) + " passes of " + o.file + " last " + std::to_string(int(seconds)) +
             " s; at most " + std::to_string(int(MostSeconds)) + " s are recorded");
    return seconds;
}

// Copies the file into the machine's folder a piece at a time.
void copyForTheMachine(const Options& o, int fd) {
    std::string to = sim::directory() + "/keldnfo.000";
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    std::vector<char> piece(1 << 16);
    bool copied = out >= 0 && lseek(fd, 0, SEEK_SET) == 0;
    for (ssize_t n = 1; copied && n > 0;) {
        n = read(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR) continue;
        copied = n >= 0 && (n == 0 || write(out, piece.data(), size_t(n)) == n);
    }
    int error = errno;
    if (out >= 0 && close(out) != 0) copied = false;
    if (!copied)
        fail("cannot copy " + o.file + " for the machine into " + sim::directory() + ": " +
             std::strerror(error));
}

void setUpFlicplay(Options& o) {
    if (o.file.empty()) o.file = bundledAnimation();
    // Not blocking in the open: a FIFO is refused as a device is.
    int fd = open(o.file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot read " + o.file + ": " + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        fail("cannot read " + o.file + ": " + (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file"));
    fcntl(fd, F_SETFL, 0);
    double seconds = checkAnimation(o, fd, uint64_t(st.st_size));
    resetMachine();
    copyForTheMachine(o, fd);
    close(fd);
    scriptAnimationKey(seconds);
}

// The progress line, cut to the terminal's width so that it never wraps.
void showProgress(double seconds, int64_t frames, double speed, double megabytes) {
    char line[160];
    int n = std::snprintf(line, sizeof line, "%8.1f s emulated  %7lld frames  %6.1fx real time  %8.1f MB",
                          seconds, (long long)frames, speed, megabytes);
    winsize size{};
    int columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    n = std::clamp(std::min(n, columns - 1), 0, int(sizeof line) - 1);
    std::lock_guard<std::timed_mutex> guard(progressLine.lock);
    if (progressLine.ended) return;
    std::fprintf(stderr, "\r%.*s\033[K", n, line);
    progressLine.shown = true;
}

// Refuses an H.264 frame size and rate beyond level 5.1 (what most players
// and phones decode): at most 36,864 macroblocks a frame, 983,040 a second.
void checkPlayable(const VideoFormat& f, int scale) {
    int64_t blocks = int64_t((f.width + 15) / 16) * ((f.height + 15) / 16);
    if (blocks <= 36864 && blocks * f.rateNum <= int64_t(983040) * f.rateDen) return;
    fail("--scale " + std::to_string(scale) + " makes " + std::to_string(f.width) + " x " +
         std::to_string(f.height) +
         " frames, beyond H.264 level 5.1 at this rate: .mp4 takes --scale 1 to 3");
}

bool stopped() { return pendingStopSignal() != 0; }

int record(Options o) {
    if (!knownEnding(o.out)) fail(o.out + ": unknown ending (use .mkv or .mp4)");
    struct stat st;
    if (stat(o.out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) fail("cannot write " + o.out + ": a folder");
    if (o.quality >= 0 && losslessEnding(o.out)) fail("--quality is for .mp4 (.mkv is lossless)");
    bool intro = o.program == "intro";
    if (intro)
        setUpIntro(o);
    else
        setUpFlicplay(o);

    VideoFormat format;
    if (o.scale > 0) format.width = TextWidth * o.scale, format.height = TextHeight * o.scale;
    if (o.fps60) format.rateNum = 60, format.rateDen = 1;
    format.sound = intro;
    if (!losslessEnding(o.out)) checkPlayable(format, o.scale);
    if (o.quality >= 0) format.quality = o.quality;
    VideoFile file;
    std::string why = file.open(o.out, format);
    if (!why.empty()) fail(why);

    CaptureSettings settings;
    settings.fps60 = o.fps60;
    settings.stopped = stopped;
    settings.tailSeconds = o.tail;
    bool progress = !o.quiet && isatty(2);
    auto started = std::chrono::steady_clock::now();
    auto report = [&](double seconds, int64_t frames, int64_t bytes) {
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        showProgress(seconds, frames, wall > 0 ? seconds / wall : 0.0, double(bytes) / 1e6);
    };
    if (progress) settings.progress = report;
    int exitCode = 0;
    why = captureRun(intro ? introMain : flicplayMain, file, settings, exitCode);
    if (stopped()) {
        file.abandon();
        endByStopSignal();
    }
    if (why.empty() && file.frames() == 0) why = o.program + " ended before showing a frame";
    if (why.empty()) why = file.finish();
    if (!why.empty()) {
        file.abandon();
        fail(why);
    }
    if (progress) report(sim::seconds(), file.frames(), int64_t(std::filesystem::file_size(o.out)));
    endProgressLine();
    if (stopped()) endByStopSignal();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (printVersion(argc, argv, "record")) return 0;
    // Every failure is said in one line of its own.
    av_log_set_level(AV_LOG_QUIET);
    // No transparent huge pages: x264 asks for them for its frames, and the
    // .mp4's peak would be some 20 MB more than the frames take.
    prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0);
    stopOnSignals(endProgressLine);
    try {
        return record(parse(argc, argv));
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    } catch (const std::exception& e) {
        fail(e.what());
    }
}
