// build/record as a user runs it: the files it writes, read back with
// ffprobe and ffmpeg, against what the simulated PC scanned out for the same
// keys.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "machine/backend.h"
#include "machine/frame.h"
#include "machine/glyphs.h"
#include "machine/sim/sim.h"
#include "tests/fli/reference.h"
#include "tests/intro/intro_program.h"
#include "tests/machine/kept_attributes.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli2png/fli2png.h"
#include "tools/record/runs.h"

namespace {

namespace fs = std::filesystem;

constexpr int Width = 720, Height = 400;  // --scale 1
constexpr size_t FrameBytes = size_t(Width) * Height * 3;
constexpr double ShowSeconds = 2;

struct Outcome {
    int exitCode;
    std::string errors;  // standard error
};

// A folder of this test process's own, made at its first use and removed
// with what the recordings left in it when the process ends.
struct TestFolder {
    std::string path;
    TestFolder() {
        std::string pattern = (fs::temp_directory_path() / "record-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TestFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string directory() {
    static TestFolder folder;
    return folder.path;
}

std::string output(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

Outcome record(const std::string& arguments, const std::string& prefix = "") {
    std::string errors = directory() + "/stderr.txt";
    int status = std::system((prefix + RECORD_BINARY + " " + arguments + " 2>" + errors).c_str());
    std::ifstream in(errors);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            std::string(std::istreambuf_iterator<char>(in), {})};
}

std::string probe(const std::string& path, const std::string& stream, const std::string& entries) {
    return output("ffprobe -v error -select_streams " + stream + " -show_entries " + entries +
                  " -of default=noprint_wrappers=1 '" + path + "'");
}

// Every picture of the file as 8-bit RGB.
std::vector<std::vector<uint8_t>> decodedFrames(const std::string& path) {
    std::string raw = output("ffmpeg -v error -i '" + path + "' -map 0:v -f rawvideo -pix_fmt rgb24 -");
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + FrameBytes <= raw.size(); at += FrameBytes)
        frames.emplace_back(raw.begin() + long(at), raw.begin() + long(at + FrameBytes));
    return frames;
}

std::vector<int16_t> decodedSound(const std::string& path) {
    std::string raw = output("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le -ac 1 -ar 48000 -");
    std::vector<int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    return samples;
}

// Whether a 720 x 400 frame shows the mode 13h screen: each 320 x 200 pixel
// is 2 rows high and 2.25 columns wide there; its middle column is its own.
bool showsScreen(const std::vector<uint8_t>& frame, const uint8_t* screen, const uint8_t* dac) {
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const uint8_t* level = dac + 3 * screen[320 * y + x];
            const uint8_t* p =
                frame.data() + (size_t(2 * y) * Width + size_t(std::floor(2.25 * x + 1.125))) * 3;
            for (int c = 0; c < 3; ++c)
                if (p[c] != dacLevelTo8(level[c])) return false;
        }
    return true;
}

struct Scanned {
    uint64_t number;
    std::vector<uint8_t> screen, dac;
};

// The intro on the sim with the recorder's keys and its default tail: its
// mode 13h frames, its text frames that changed, and the frames of the
// whole run.
struct SimRun {
    std::vector<Scanned> scanned;
    std::vector<Scanned> text;  // screen: 720 x 400 DAC indices
    std::vector<bool> isText;   // by frame number
    uint64_t frames;
};

constexpr double DefaultTail = 3;

SimRun introOnSim(char answer) {
    static SimRun run;
    run = SimRun{};
    sim::reset();
    scriptIntroKeys(answer, ShowSeconds, false);
    sim::onRetrace([](uint64_t n, const uint8_t* screen, const uint8_t* dac) {
        run.scanned.push_back({n, {screen, screen + 64000}, {dac, dac + 768}});
    });
    sim::onScanFrame([](uint64_t n, const ScanFrame& frame) {
        bool text = frame.width == Width;
        run.isText.resize(n + 1);
        run.isText[n] = text;
        if (text && frame.changed)
            run.text.push_back(
                {n, {frame.pixels, frame.pixels + size_t(Width) * Height}, {frame.dac, frame.dac + 768}});
    });
    // The sound device pulls the kit's samples as time passes (its stop
    // waits for them).
    static uint64_t opened, pulled;
    opened = 0;
    sim::onTimePassing([](uint64_t from, uint64_t to) {
        if (!sim::audioIsOpen()) return (void)(opened = 0);
        if (opened == 0) opened = from, pulled = 0;
        uint64_t due = (to - opened) * uint64_t(sim::audioRate()) / TimerInputHz;
        sim::pullAudio(int(due - pulled));
        pulled = due;
    });
    uint64_t base = frameAtClock(sim::clock());
    EXPECT_EQ(runIntroProgram(), 0);
    sim::keepShowing(DefaultTail);
    run.frames = frameAtClock(sim::clock()) - base;
    return run;
}

// The intro recorded once per answer for the tests that read it.
const std::string& introFile(char answer) {
    static std::map<char, std::string> files;
    if (!files.count(answer)) {
        std::string path = directory() + "/intro-" + answer + ".mkv";
        Outcome r =
            record("intro " + path + " --scale 1 --quiet --show 2 --answer " + std::string(1, answer));
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        files[answer] = path;
    }
    return files[answer];
}

TEST(RecordIntro, EveryFrameScannedOutAtItsTime) {
    SimRun sim = introOnSim('y');
    const std::string& file = introFile('y');
    std::string times = probe(file, "v", "packet=pts_time");
    std::vector<double> pts;
    std::regex field("pts_time=([0-9.]+)");
    for (std::sregex_iterator m(times.begin(), times.end(), field), end; m != end; ++m)
        pts.push_back(std::stod((*m)[1]));
    ASSERT_EQ(pts.size(), sim.frames);  // the run's and the tail's
    // The file's time 0 is the run's first frame; Matroska keeps milliseconds.
    for (size_t i = 0; i < pts.size(); ++i)
        ASSERT_NEAR(pts[i], double(i) * 1000.0 / double(FrameRateMilliHz), 0.0006) << "frame " << i;

    std::vector<std::vector<uint8_t>> frames = decodedFrames(file);
    ASSERT_EQ(frames.size(), sim.frames);
    ASSERT_GT(sim.scanned.size(), 64u);
    for (const Scanned& s : sim.scanned)
        ASSERT_TRUE(showsScreen(frames[s.number - 1], s.screen.data(), s.dac.data())) << "frame " << s.number;
}

// Every text frame of the file is the core's, through the DAC, the cursor
// and blinking text included; so is the last screen, held for the tail.
TEST(RecordIntro, TextFramesAreTheCores) {
    SimRun sim = introOnSim('y');
    std::vector<std::vector<uint8_t>> frames = decodedFrames(introFile('y'));
    ASSERT_EQ(frames.size(), sim.frames);
    ASSERT_GT(sim.text.size(), 50u);
    size_t latest = 0, checked = 0;
    for (uint64_t n = 1; n <= sim.frames; ++n) {
        if (n >= sim.isText.size() || !sim.isText[n]) continue;
        while (latest + 1 < sim.text.size() && sim.text[latest + 1].number <= n) ++latest;
        const Scanned& core = sim.text[latest];
        ASSERT_LE(core.number, n);
        const std::vector<uint8_t>& file = frames[n - 1];
        for (size_t i = 0; i < core.screen.size(); ++i)
            for (size_t c = 0; c < 3; ++c)
                ASSERT_EQ(file[i * 3 + c], dacLevelTo8(core.dac[core.screen[i] * 3 + c]))
                    << "frame " << n << " dot " << i % Width << ", " << i / Width;
        ++checked;
    }
    // The question's 2 s, the closing page's four waits and the tail.
    EXPECT_GT(checked, size_t(70 * (AnswerSeconds + 4 * 3 + DefaultTail)));
    for (uint64_t n = sim.frames - uint64_t(70 * DefaultTail); n <= sim.frames; ++n)
        ASSERT_TRUE(sim.isText[n]) << "the tail shows text mode";
}

double rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(to - from));
}

TEST(RecordIntro, SoundAsLongAsThePictureHeardAndDifferentForEachAnswer) {
    std::map<char, std::vector<int16_t>> sound;
    for (char answer : {'y', 'n'}) {
        const std::string& file = introFile(answer);
        sound[answer] = decodedSound(file);
        // The pictures' length at the VGA's 70.086 frames a second, to the sample.
        double pictureSamples = double(decodedFrames(file).size()) * 48000.0 / 70.086;
        EXPECT_NEAR(double(sound[answer].size()), pictureSamples, 1.0) << answer;
        ASSERT_GT(sound[answer].size(), size_t(48000 * (AnswerSeconds + ShowSeconds)));
        // Silent while the question waits, heard through the show.
        EXPECT_LT(rms(sound[answer], 0, 48000), 1.0) << answer;
        EXPECT_GT(
            rms(sound[answer], size_t(48000 * AnswerSeconds), size_t(48000 * (AnswerSeconds + ShowSeconds))),
            300.0)
            << answer;
    }
    size_t n = std::min(sound['y'].size(), sound['n'].size());
    std::vector<int16_t> difference(n);
    for (size_t i = 0; i < n; ++i) difference[i] = int16_t((sound['y'][i] - sound['n'][i]) / 2);
    EXPECT_GT(rms(difference, size_t(48000 * AnswerSeconds), size_t(48000 * (AnswerSeconds + ShowSeconds))),
              100.0);
}

// A small animation: 5 frames, each a different picture and palette.
std::string smallAnimation() {
    std::vector<FliFrame> frames(5);
    for (size_t k = 0; k < frames.size(); ++k) {
        for (size_t i = 0; i < 64000; ++i)
            frames[k].pixels[i] = uint8_t((i / 320 + k * 37) % 200 + (i % 320) / 160);
        for (size_t i = 0; i < 768; ++i) frames[k].palette[i] = uint8_t((i * 7 + k * 11) % 64);
    }
    std::string path = directory() + "/small.fli";
    reference::writeFile(path, encodeFli(frames, 5));
    return path;
}

// The file's pictures, ring frame included, as fli2png decodes them.
std::vector<Scanned> animationFrames(const std::string& path) {
    std::vector<uint8_t> bytes = reference::readFile(path);
    static std::vector<Scanned> frames;
    frames.clear();
    sim::reset();
    FliSummary summary;
    std::string why = decodeFliFile(
        bytes.data(), bytes.size(),
        [](uint32_t n, const uint8_t* pixels, const uint8_t* dac) {
            frames.push_back({n, {pixels, pixels + 64000}, {dac, dac + 768}});
            return true;
        },
        summary);
    EXPECT_EQ(why, "");
    return frames;
}

TEST(RecordFlicplay, FramesAreFli2pngsInPlayingOrderLoopingFromFrame2) {
    std::string fli = smallAnimation();
    std::string out = directory() + "/small.mkv";
    Outcome r = record("flicplay " + out + " --file " + fli + " --loops 2 --scale 1 --quiet --tail 0");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::vector<Scanned> pictures = animationFrames(fli);
    ASSERT_EQ(pictures.size(), 6u);
    // Frame 1 is drawn over at once by frame 2; each pass is frames 2 to 5 and the ring frame.
    std::vector<size_t> order = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5};
    std::vector<std::vector<uint8_t>> frames = decodedFrames(out);
    std::vector<std::vector<uint8_t>> shown;
    for (auto& f : frames)
        if (shown.empty() || f != shown.back()) shown.push_back(f);
    ASSERT_EQ(shown.size(), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_TRUE(showsScreen(shown[i], pictures[order[i]].screen.data(), pictures[order[i]].dac.data()))
            << "picture " << i << " should be the file's frame " << order[i] + 1;

    // At 60 frames a second each frame is the VGA frame of its moment.
    std::string out60 = directory() + "/small60.mkv";
    r = record("flicplay " + out60 + " --file " + fli + " --loops 2 --scale 1 --quiet --fps 60 --tail 0");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(probe(out60, "v", "stream=r_frame_rate"), "r_frame_rate=60/1\n");
    std::vector<std::vector<uint8_t>> frames60 = decodedFrames(out60);
    EXPECT_NEAR(double(frames60.size()), double(frames.size()) * 60000.0 / double(FrameRateMilliHz), 1.0);
    for (size_t j = 0; j < frames60.size(); ++j)
        ASSERT_TRUE(frames60[j] == frames[j * FrameRateMilliHz / 60000]) << "60 Hz frame " << j;
}

// The last screen lasts --tail seconds of the video; 0 ends it with the
// program. flicplay leaves an empty text screen, its cursor blinking at the
// top left.
TEST(RecordFlicplay, TheLastScreenLastsTheTail) {
    std::string fli = smallAnimation();
    size_t withoutTail = 0;
    for (double tail : {0.0, 1.5}) {
        SCOPED_TRACE(tail);
        std::string out = directory() + "/tail.mkv";
        Outcome r = record("flicplay " + out + " --file " + fli + " --scale 1 --quiet --tail " +
                           (tail == 0 ? "0" : "1.5"));
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        std::vector<std::vector<uint8_t>> frames = decodedFrames(out);
        if (tail == 0) {
            withoutTail = frames.size();
            continue;
        }
        ASSERT_GT(frames.size(), withoutTail);
        EXPECT_NEAR(double(frames.size() - withoutTail), tail * double(FrameRateMilliHz) / 1000.0, 1.0);
        int cursorShown = 0;
        for (size_t i = withoutTail; i < frames.size(); ++i) {
            const std::vector<uint8_t>& f = frames[i];
            for (size_t dot = 0; dot < size_t(Width) * Height; ++dot) {
                size_t x = dot % Width, y = dot / Width;
                bool cursor = x < 9 && (y == 13 || y == 14);
                if (!cursor) {
                    ASSERT_EQ(f[dot * 3] | f[dot * 3 + 1] | f[dot * 3 + 2], 0) << "frame " << i;
                }
            }
            cursorShown += f[13 * Width * 3] == 0xAA;
        }
        size_t count = frames.size() - withoutTail;
        EXPECT_NEAR(cursorShown, count / 2.0, 8) << "the cursor blinks on through the tail";
    }
}

// The colour tags a player converts the file's YUV back to RGB by.
const char ColourTags[] = "color_range=tv\ncolor_space=bt709\ncolor_transfer=bt709\ncolor_primaries=bt709\n";

TEST(RecordMp4, H264AndAacWithTheScreensAspectRateAndColourTags) {
    std::string out = directory() + "/intro.mp4";
    Outcome r = record("intro " + out + " --show 1 --quiet");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(probe(out, "v",
                    "stream=codec_name,width,height,display_aspect_ratio,pix_fmt,color_range,color_space,"
                    "color_transfer,color_primaries,r_frame_rate"),
              "codec_name=h264\nwidth=1440\nheight=1080\ndisplay_aspect_ratio=4:3\npix_fmt=yuv420p\n" +
                  std::string(ColourTags) + "r_frame_rate=35043/500\n");  // 70.086
    EXPECT_EQ(probe(out, "a", "stream=codec_name,sample_rate"), "codec_name=aac\nsample_rate=48000\n");

    // A key frame at least every 2 seconds, from the first frame to the last.
    std::string packets = probe(out, "v", "packet=pts_time,flags");
    std::vector<double> keys;
    double end = 0;
    std::regex packet("pts_time=([0-9.]+)\nflags=(K?)");
    for (std::sregex_iterator m(packets.begin(), packets.end(), packet), last; m != last; ++m) {
        end = std::max(end, std::stod((*m)[1]));
        if ((*m)[2] == "K") keys.push_back(std::stod((*m)[1]));
    }
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys[0], 0.0);
    keys.push_back(end);
    EXPECT_GT(end, 8.0);
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LE(keys[i] - keys[i - 1], 2.0) << "after " << keys[i - 1];

    r = record("flicplay " + out + " --scale 1 --seconds 1 --quiet");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(probe(out, "v",
                    "stream=width,height,display_aspect_ratio,color_range,color_space,color_transfer,"
                    "color_primaries"),
              "width=720\nheight=400\ndisplay_aspect_ratio=4:3\n" + std::string(ColourTags));
}

// The frame shown at a given second of the file, as 8-bit RGB.
std::vector<uint8_t> decodedFrame(const std::string& path, double seconds) {
    std::string raw = output("ffmpeg -v error -ss " + std::to_string(seconds) + " -i '" + path +
                             "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
    return std::vector<uint8_t>(raw.begin(), raw.end());
}

TEST(RecordMp4, ColoursDecodeAsTheVgaShowsThemAtEachSize) {
    // An animation of eight bands of colour, top to bottom, as DAC levels.
    struct Band {
        const char* name;
        uint8_t level[3];
        uint8_t rgb[3];  // as the VGA shows it
    };
    const Band bands[] = {
        {"yellow", {63, 63, 21}, {255, 255, 85}}, {"bright blue", {21, 21, 63}, {85, 85, 255}},
        {"white", {63, 63, 63}, {255, 255, 255}}, {"grey", {42, 42, 42}, {170, 170, 170}},
        {"red", {42, 0, 0}, {170, 0, 0}},         {"bright green", {21, 63, 21}, {85, 255, 85}},
        {"brown", {42, 21, 0}, {170, 85, 0}},     {"cyan", {0, 42, 42}, {0, 170, 170}},
    };
    std::vector<FliFrame> frames(2);
    for (FliFrame& f : frames) {
        for (size_t i = 0; i < 64000; ++i) f.pixels[i] = uint8_t(1 + i / 320 / 25);
        for (size_t b = 0; b < 8; ++b) std::memcpy(&f.palette[3 * (b + 1)], bands[b].level, 3);
    }
    std::string fli = directory() + "/bands.fli";
    reference::writeFile(fli, encodeFli(frames, 5));
    for (int scale : {0, 1}) {
        int width = scale ? Width : 1440, height = scale ? Height : 1080;
        std::string out = directory() + "/bands.mp4";
        Outcome r = record("flicplay " + out + " --file " + fli + " --seconds 1 --quiet" +
                           (scale ? " --scale 1" : ""));
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        std::vector<uint8_t> frame = decodedFrame(out, 0.5);
        ASSERT_EQ(frame.size(), size_t(width) * size_t(height) * 3);
        // Across the frame: the middle of each band, and the frame's first
        // and last rows.
        std::vector<std::pair<size_t, size_t>> rows = {{0, 0}, {size_t(height) - 1, 7}};
        for (size_t b = 0; b < 8; ++b) rows.push_back({(2 * b + 1) * size_t(height) / 16, b});
        for (auto [y, b] : rows) {
            for (size_t x = size_t(width) / 8; x < size_t(width) * 7 / 8; x += 8) {
                const uint8_t* p = frame.data() + (y * size_t(width) + x) * 3;
                for (int c = 0; c < 3; ++c)
                    ASSERT_NEAR(p[c], bands[b].rgb[c], 3)
                        << bands[b].name << " at " << width << " x " << height << ", row " << y << ", column "
                        << x << ", channel " << c;
            }
        }
    }
}

// The options x264 wrote into the stream (in a message of its own, as text).
std::string x264Options(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    size_t at = bytes.find("options: ");
    return at == std::string::npos ? "" : bytes.substr(at, bytes.find('\0', at) - at);
}

TEST(RecordMp4, QualityIsX264sRateFactor) {
    std::map<std::string, size_t> sizes;
    for (std::string quality : {"", "30"}) {
        std::string out = directory() + "/quality" + quality + ".mp4";
        Outcome r = record("flicplay " + out + " --scale 1 --seconds 1 --quiet" +
                           (quality.empty() ? "" : " --quality " + quality));
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        std::string options = x264Options(out);
        EXPECT_NE(options.find(" crf=" + (quality.empty() ? std::string("15") : quality) + ".0 "),
                  std::string::npos)
            << options;
        sizes[quality] = fs::file_size(out);
    }
    EXPECT_LT(sizes["30"] * 2, sizes[""]);
}

// A core this process may run on.
int oneOfOurCores() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &cores)) return c;
    return 0;
}

TEST(RecordFiles, SameBytesEveryRunNamingNoVersionOfTheLibraries) {
    const std::string& first = introFile('y');
    std::string again = directory() + "/intro-y-again.mkv";
    Outcome r = record("intro " + again + " --scale 1 --quiet --show 2 --answer y");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(reference::readFile(first) == reference::readFile(again));
    // The .mp4 too, on one core as on all of them: x264's output depends on
    // its number of threads.
    std::string mp4 = directory() + "/versions.mp4", oneCore = directory() + "/one-core.mp4";
    r = record("intro " + mp4 + " --scale 1 --quiet --show 1");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    r = record("intro " + oneCore + " --scale 1 --quiet --show 1",
               "taskset -c " + std::to_string(oneOfOurCores()) + " ");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_TRUE(reference::readFile(mp4) == reference::readFile(oneCore));
    // The same on a machine whose FFmpeg is another version: none is written.
    for (const std::string& file : {first, mp4}) {
        std::vector<uint8_t> bytes = reference::readFile(file);
        std::string text(bytes.begin(), bytes.end());
        std::smatch version;
        EXPECT_FALSE(std::regex_search(text, version, std::regex("Lav[cf][0-9]+\\.[0-9]+")))
            << file << " names " << version[0];
    }
}

// The names in a folder.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

// An FLI of 5 frames with its header changed: the size field, the frame
// count, bytes added at the end.
std::string changedAnimation(const std::string& name, int64_t size, int frames, size_t added) {
    std::vector<uint8_t> bytes = reference::readFile(smallAnimation());
    if (size >= 0) std::memcpy(bytes.data(), &size, 4);
    if (frames >= 0) bytes[6] = uint8_t(frames), bytes[7] = uint8_t(frames >> 8);
    bytes.resize(bytes.size() + added);
    std::string path = directory() + "/" + name;
    reference::writeFile(path, bytes);
    return path;
}

TEST(RecordErrors, OneLineExitCode1AndNothingLeft) {
    std::string dir = directory() + "/errors", tmp = dir + "/tmp";
    fs::create_directories(tmp);
    std::string garbage = dir + "/garbage.fli";
    std::ofstream(garbage) << std::string(4000, 'x');
    std::string fifo = dir + "/fifo.fli";
    mkfifo(fifo.c_str(), 0600);
    fs::create_directories(dir + "/folder.mkv");
    uint32_t small = uint32_t(fs::file_size(smallAnimation()));
    // Past the 15 MiB of extended memory the player holds it in.
    std::string big = changedAnimation("big.fli", 16 << 20, -1, 0);
    fs::resize_file(big, 16 << 20);
    struct Case {
        const char* what;
        std::string arguments, prefix;
        std::string says;  // what the line must name
    };
    std::string mkv = " " + dir + "/out.mkv";
    std::vector<Case> cases = {
        {"unknown ending", "intro " + dir + "/show.avi", "", "unknown ending"},
        {"OUT left out", "intro", "", "OUT"},
        {"- as OUT", "intro -", "", "standard output is not supported"},
        {"two OUTs", "intro" + mkv + " other.mkv", "", "one OUT only"},
        {"OUT a folder", "intro " + dir + "/folder.mkv", "", "a folder"},
        {"OUT a URL", "flicplay tcp://127.0.0.1:9/a.mkv", "", "cannot write tcp://127.0.0.1:9/a.mkv"},
        {"OUT a pipe: URL", "flicplay pipe:/a.mkv", "", "cannot write pipe:/a.mkv"},
        {"unwritable output", "intro " + dir + "/missing/show.mkv", "", "cannot write"},
        // The file size limit stands for a full disk: writes fail once it is reached.
        {"full output", "intro" + mkv + " --show 1", "ulimit -f 512; ", "cannot write"},
        {"full while the last screen is held", "flicplay" + mkv + " --seconds 0.1 --tail 600",
         "ulimit -f 4000; ", "cannot write"},
        {"--show inf", "intro" + mkv + " --show inf", "", "--show wants a number from 0 to 3600"},
        {"--show empty", "intro" + mkv + " --show ''", "", "--show wants a number"},
        {"--show of more than an hour", "intro" + mkv + " --show 3601", "", "--show wants a number"},
        {"--seconds 1e308", "flicplay" + mkv + " --seconds 1e308", "", "--seconds wants a number"},
        {"--seconds nan", "flicplay" + mkv + " --seconds nan", "", "--seconds wants a number"},
        {"--loops past an int", "flicplay" + mkv + " --loops 3000000000", "", "--loops is from 1 to"},
        {"--loops not whole", "flicplay" + mkv + " --loops 1.5", "", "--loops is a whole number"},
        {"--loops of more than an hour", "flicplay" + mkv + " --loops 100000", "", "at most 3600 s"},
        {"--seconds with --loops", "flicplay" + mkv + " --seconds 1 --loops 2", "", "exclude each other"},
        {"--tail -1", "flicplay" + mkv + " --seconds 0.1 --tail -1", "",
         "--tail wants a number from 0 to 3600"},
        {"--tail of more than an hour", "flicplay" + mkv + " --seconds 0.1 --tail 3601", "", "--tail wants"},
        {"--tail inf", "flicplay" + mkv + " --seconds 0.1 --tail inf", "", "--tail wants"},
        {"--tail nan", "flicplay" + mkv + " --seconds 0.1 --tail nan", "", "--tail wants"},
        {"--tail x", "flicplay" + mkv + " --seconds 0.1 --tail x", "", "--tail wants"},
        {"--tail 1e9", "flicplay" + mkv + " --seconds 0.1 --tail 1e9", "", "--tail wants"},
        {"--scale 9", "intro" + mkv + " --scale 9", "", "--scale is from 1 to 8"},
        {".mp4 beyond H.264 level 5.1", "intro " + dir + "/out.mp4 --scale 4", "", "level 5.1"},
        {"missing FLI", "flicplay" + mkv + " --file " + dir + "/none.fli", "", "cannot read"},
        {"empty --file", "flicplay" + mkv + " --file ''", "", "--file wants a file name"},
        {"a folder as --file", "flicplay" + mkv + " --file " + dir, "", "a folder"},
        {"a device as --file", "flicplay" + mkv + " --file /dev/null", "", "not a regular file"},
        {"a FIFO as --file", "flicplay" + mkv + " --file " + fifo, "", "not a regular file"},
        {"bad FLI", "flicplay" + mkv + " --file " + garbage, "", "not an animation"},
        {"header size 0", "flicplay" + mkv + " --file " + changedAnimation("zero.fli", 0, -1, 0), "",
         "size field (0) is not a length"},
        {"header size FFFFFFFFh",
         "flicplay" + mkv + " --file " + changedAnimation("ones.fli", 0xFFFFFFFF, -1, 0), "",
         "is not a length"},
        {"no frames", "flicplay" + mkv + " --file " + changedAnimation("none.fli", -1, 0, 0), "",
         "no frames"},
        {"longer than its size field",
         "flicplay" + mkv + " --file " + changedAnimation("long.fli", small, -1, 1024), "",
         "longer (" + std::to_string(small + 1024) + " bytes)"},
        {"too big for the player", "flicplay" + mkv + " --file " + big, "", "less than 15360 KiB"},
        {"TMPDIR missing", "flicplay" + mkv, "TMPDIR=" + dir + "/none ", "TMPDIR"},
        {"TMPDIR a file", "intro" + mkv, "TMPDIR=" + garbage + " ", "TMPDIR"},
        // 40 KiB of file: too little for the music's module.
        {"no room for the music's module", "intro" + mkv, "ulimit -f 40; ", "the soundtrack would be silent"},
        {"memory", "intro" + mkv, "ulimit -v 400000; ", "memory"},
        {"--quality above 51", "intro " + dir + "/q.mp4 --quality 52", "", "--quality is from 0 to 51"},
        {"--quality infinite", "intro " + dir + "/q.mp4 --quality inf", "", "--quality is a whole number"},
        {"--quality not whole", "intro " + dir + "/q.mp4 --quality 17.5", "", "--quality is a whole number"},
        {"--quality below 0", "intro " + dir + "/q.mp4 --quality -1", "", "--quality is a whole number"},
        {"--quality empty", "intro " + dir + "/q.mp4 --quality ''", "", "--quality is a whole number"},
        {"--quality of a lossless file", "intro" + mkv + " --quality 20", "", "--quality is for .mp4"},
    };
    if (geteuid() != 0) {
        fs::create_directories(dir + "/readonly");
        fs::permissions(dir + "/readonly", fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"TMPDIR read-only", "flicplay" + mkv, "TMPDIR=" + dir + "/readonly ", "TMPDIR"});
    } else {
        std::printf("left out: a read-only TMPDIR (root writes into any folder)\n");
    }
    std::set<std::string> before = namesIn(dir);
    for (const Case& c : cases) {
        Outcome r = record(c.arguments + " --quiet", "TMPDIR=" + tmp + " " + c.prefix);
        EXPECT_EQ(r.exitCode, 1) << c.what;
        EXPECT_TRUE(r.errors.starts_with("record: ")) << c.what << ": " << r.errors;
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << c.what << ": " << r.errors;
        EXPECT_NE(r.errors.find(c.says), std::string::npos) << c.what << ": " << r.errors;
        // Nothing under the name, nor a part of the file beside it, nor the machine's folder.
        EXPECT_EQ(namesIn(dir), before) << c.what;
        EXPECT_TRUE(namesIn(tmp).empty()) << c.what;
    }
}

// What the output's name held before: a file of the runner's, a link, a
// file with permissions, an owner or an ACL of its own.
TEST(RecordOutput, ReplacesTheNameKeepingWhatTheOldFileHadOfItsOwn) {
    std::string dir = directory() + "/output";
    fs::create_directories(dir);
    std::string out = dir + "/kept.mkv", quick = " --scale 1 --seconds 0.2 --quiet";
    for (const kept::Case& c : kept::cases()) {
        SCOPED_TRACE(c.what);
        std::ofstream(out) << "old";
        if (std::string why = c.give(out); !why.empty()) {
            std::printf("left out: %s: %s\n", c.what, why.c_str());
            continue;
        }
        kept::Attributes old = kept::of(out);
        Outcome r = record("flicplay " + out + quick);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(kept::of(out), old);
        EXPECT_GT(fs::file_size(out), 3u);
        fs::remove(out);
    }
    // A link at the name is replaced; the file it named stays as it was.
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
        std::ofstream(dir + "/victim.txt") << "mine";
        hard ? fs::create_hard_link(dir + "/victim.txt", out) : fs::create_symlink(dir + "/victim.txt", out);
        ASSERT_EQ(record("flicplay " + out + quick).exitCode, 0);
        EXPECT_EQ(output("cat " + dir + "/victim.txt"), "mine");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
        fs::remove(out);
    }
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"victim.txt"}));
}

// Options before OUT, a name of 255 bytes, and two runs to one name at once:
// each writes a whole file of its own, the last to finish is the name's, and
// a signal to one leaves the other's file alone.
TEST(RecordOutput, OptionsAnywhereLongNamesAndRunsAtOnce) {
    std::string dir = directory() + "/names";
    fs::create_directories(dir);
    std::string longName = dir + "/" + std::string(251, 'n') + ".mkv";
    ASSERT_EQ(record("flicplay --scale 1 --seconds 0.2 --tail 0 --quiet " + longName).exitCode, 0);
    EXPECT_EQ(decodedFrames(longName).size(), 14u);  // 0.2 s at 70.086 frames a second
    fs::remove(longName);

    std::string out = dir + "/both.mkv";
    std::string one =
        std::string(RECORD_BINARY) + " flicplay " + out + " --scale 1 --seconds 3 --tail 0 --quiet";
    int status = std::system(("(" + one + " & " + one + " & wait %1 && wait %2)").c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(output("ffmpeg -v error -i " + out + " -f null - 2>&1"), "");
    EXPECT_EQ(decodedFrames(out).size(), 211u);  // 3 s
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"both.mkv"}));

    // One of the two ended by a signal while both write: the other's file is whole.
    fs::remove(out);
    std::string parts = "[ \"$(ls -A " + dir + " | grep -c '^\\.')\" -ge ";
    std::string script = std::string(RECORD_BINARY) + " flicplay " + out +
        " --scale 1 --seconds 3000 --quiet & a=$!; until " + parts + "1 ]; do sleep 0.01; done; " + one +
        " & b=$!; until " + parts + "2 ]; do sleep 0.01; done; kill -TERM $a; wait $a; wait $b";
    status = std::system(script.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << script;
    EXPECT_EQ(decodedFrames(out).size(), 211u);
    EXPECT_EQ(namesIn(dir), (std::set<std::string>{"both.mkv"}));
}

// A recording ended by a signal: the signal ends it (its exit status says
// which), nothing is left of the file or the machine's folder, and the
// progress line, kept within a terminal of 40 columns, is ended; so too
// when a second signal ends it at once.
TEST(RecordSignals, AnInterruptedRecordingLeavesNoFile) {
    std::string dir = directory() + "/signals", tmp = dir + "/tmp";
    fs::create_directories(tmp);
    // 0: SIGTERM and SIGINT at once to a stopped recording, continued: the
    // second ends it at once, before the recording's own clean-up, by the
    // first read (Linux gives the lower number first).
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGRTMAX, 0}) {
        SCOPED_TRACE(signal ? strsignal(signal) : "two signals at once");
        winsize size{};
        size.ws_col = 40;
        size.ws_row = 24;
        int terminal = -1;
        pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int s = 1; s < NSIG; s++) std::signal(s, SIG_DFL);
            setenv("TMPDIR", tmp.c_str(), 1);
            std::string out = dir + "/cut.mkv";
            execl(RECORD_BINARY, RECORD_BINARY, "flicplay", out.c_str(), "--scale", "1", "--seconds", "3000",
                  nullptr);
            _exit(127);
        }
        // Waits for the part file and the progress line, then sends the signal.
        std::string shown;
        auto readSome = [&] {
            char buffer[4096];
            pollfd wanted{terminal, POLLIN, 0};
            if (poll(&wanted, 1, 100) <= 0) return false;
            ssize_t n = read(terminal, buffer, sizeof buffer);
            if (n > 0) shown.append(buffer, size_t(n));
            return n > 0;
        };
        auto started = std::chrono::steady_clock::now();
        while ((namesIn(dir).size() < 2 || shown.find("frames") == std::string::npos) &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(60))
            readSome();
        ASSERT_EQ(namesIn(dir).size(), 2u) << "no part file beside cut.mkv";
        if (signal == 0) {
            kill(child, SIGSTOP);
            waitpid(child, nullptr, WUNTRACED);
            kill(child, SIGTERM);
            kill(child, SIGINT);
            kill(child, SIGCONT);
            signal = SIGINT;
        } else {
            kill(child, signal);
        }
        int status = 0;
        while (readSome() || waitpid(child, &status, WNOHANG) == 0) {
        }
        close(terminal);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(namesIn(dir), (std::set<std::string>{"tmp"}));
        EXPECT_TRUE(namesIn(tmp).empty());
        EXPECT_TRUE(shown.ends_with("\n")) << shown;
        // Each state of the line fits in 39 columns.
        std::regex pieces("[^\r\n]+");
        for (std::sregex_iterator m(shown.begin(), shown.end(), pieces), end; m != end; ++m) {
            std::string piece = std::regex_replace(m->str(), std::regex("\x1b\\[K"), "");
            EXPECT_LE(piece.size(), 39u) << piece;
        }
    }
}

}  // namespace
