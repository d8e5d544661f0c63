// build/fli2png as a person uses it: PNGs of every frame with the palette in
// force, a one-line summary, and a clear error with a non-zero exit for what
// it cannot decode; and build/fli_encode on the pictures a person gives it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "flicplay/fli/fli.h"
#include "tests/fli/reference.h"
#include "tests/machine/kept_attributes.h"
#include "tools/fli/fields.h"
#include "tools/fli/fli_encoder.h"
#include "tools/fli/sample_frames.h"

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exitCode;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::vector<uint8_t> bytes = reference::readFile(p);
    return std::string(bytes.begin(), bytes.end());
}

struct Fli2png : testing::Test {
    fs::path dir = fs::temp_directory_path() / ("fli2png-test-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a shell command in dir, capturing what it writes.
    Outcome shell(const std::string& command) {
        std::string line = "cd '" + dir.string() + "' && " + command + " >'" + (dir / "stdout").string() +
            "' 2>'" + (dir / "stderr").string() + "'";
        int status = std::system(line.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(dir / "stdout"), slurp(dir / "stderr")};
    }
    // limits, when given, are shell commands run first (ulimit).
    Outcome run(const std::string& input, const fs::path& outDir, const std::string& limits = "") {
        return shell(limits + "'" + FLI2PNG_PATH + "' '" + input + "' '" + outDir.string() + "'");
    }
    // fli_encode with arguments as the shell is to take them.
    Outcome encode(const std::string& arguments, const std::string& limits = "") {
        return shell(limits + "'" + FLI_ENCODE_PATH + "' " + arguments);
    }
};

// The hidden files in folder: what a tool that writes beside its outputs may
// have left.
std::vector<std::string> hiddenFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename());
    return names;
}

// A 6-bit DAC level as an 8-bit PNG level.
uint8_t widen(uint8_t v) { return uint8_t(v << 2 | v >> 4); }

struct Png {
    uint32_t width = 0, height = 0;
    int colorType = -1;
    png_uint_32 pixelsPerUnitX = 0, pixelsPerUnitY = 0;
    int unit = -1;  // -1: no pHYs chunk
    std::vector<uint8_t> pixels;
    std::vector<png_color> palette;
};

// Reads in into result; false (and result half filled) when libpng gives up.
bool readPngFrom(FILE* in, Png& result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.colorType = png_get_color_type(png, info);
    png_get_pHYs(png, info, &result.pixelsPerUnitX, &result.pixelsPerUnitY, &result.unit);
    png_colorp colours = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colours, &count);
    result.palette.assign(colours, colours + count);
    result.pixels.resize(size_t(result.width) * result.height);
    for (uint32_t y = 0; y < result.height; y++)
        png_read_row(png, result.pixels.data() + y * result.width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Png readPng(const fs::path& path) {
    Png result;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return result;
    if (!readPngFrom(in, result)) result = Png{};
    std::fclose(in);
    return result;
}

// frame as an indexed PNG of libpng's own making, its 6-bit levels widened:
// depth bits a pixel (pixels below 2^depth), a palette of 2^depth entries.
void writePng(const fs::path& path, const FliFrame& frame, int interlace, int depth = 8) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    png_set_IHDR(png, info, 320, 200, depth, PNG_COLOR_TYPE_PALETTE, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[256];
    for (int i = 0; i < 256; i++)
        palette[i] = {widen(frame.palette[i * 3]), widen(frame.palette[i * 3 + 1]),
                      widen(frame.palette[i * 3 + 2])};
    png_set_PLTE(png, info, palette, 1 << depth);
    png_bytep rows[200];
    for (int y = 0; y < 200; y++) rows[y] = const_cast<png_bytep>(frame.pixels.data() + y * 320);
    png_set_rows(png, info, rows);
    png_write_png(png, info, depth < 8 ? PNG_TRANSFORM_PACKING : PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
}

TEST_F(Fli2png, WritesEveryFrameWithItsPalette) {
    std::vector<FliFrame> frames = sampleAnimation(9, 4);
    fs::path fli = dir / "sample.fli";
    reference::writeFile(fli, encodeFli(frames, 7));
    Outcome r = run(fli.string(), dir / "frames");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              fli.string() +
                  ": 10 frames (9 and the ring frame), speed 7; chunks: FLI_COLOR 5, FLI_LC 4, "
                  "FLI_BLACK 1, FLI_BRUN 3, FLI_COPY 1\n");
    for (uint32_t n = 1; n <= 10; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04u.png", n);
        Png png = readPng(dir / "frames" / name);
        const FliFrame& f = frames[(n - 1) % frames.size()];
        ASSERT_EQ(png.width, 320u) << name;
        ASSERT_EQ(png.height, 200u) << name;
        ASSERT_EQ(png.colorType, PNG_COLOR_TYPE_PALETTE) << name;
        // 320 x 200 on a 4:3 screen: 80 pixels per unit across, 66 2/3 down.
        EXPECT_EQ((std::vector<png_uint_32>{png.pixelsPerUnitX, png.pixelsPerUnitY}),
                  (std::vector<png_uint_32>{6, 5}))
            << name;
        EXPECT_EQ(png.unit, PNG_RESOLUTION_UNKNOWN) << name;
        EXPECT_EQ(std::memcmp(png.pixels.data(), f.pixels.data(), 64000), 0) << name;
        ASSERT_EQ(png.palette.size(), 256u) << name;
        for (int i = 0; i < 256; i++) {
            png_color c = png.palette[size_t(i)];
            ASSERT_EQ((std::vector<int>{c.red, c.green, c.blue}),
                      (std::vector<int>{widen(f.palette[i * 3]), widen(f.palette[i * 3 + 1]),
                                        widen(f.palette[i * 3 + 2])}))
                << name << ", entry " << i;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "frames" / "frame0011.png"));
}

// The pictures fli2png writes make the same file again through fli_encode:
// the palette's widening to 8 bits loses nothing.
TEST_F(Fli2png, ItsPicturesEncodeToTheSameFile) {
    std::vector<uint8_t> original = encodeFli(sampleAnimation(12, 9), 3);
    reference::writeFile(dir / "original.fli", original);
    ASSERT_EQ(run((dir / "original.fli").string(), dir / "frames").exitCode, 0);
    std::string command = std::string("'") + FLI_ENCODE_PATH + "' '" + (dir / "again.fli").string() + "' 3";
    for (int n = 1; n <= 12; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", n);
        command += " '" + (dir / "frames" / name).string() + "'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(reference::readFile(dir / "again.fli") == original);
}

// fli_encode reads interlaced pictures (Adam7) as whole pictures, and
// pictures of 1, 2 and 4 bits a pixel (as PNG optimisers write them) as the
// same pixels a byte each: each kind makes the file the encoder makes of the
// frames themselves.
TEST_F(Fli2png, FliEncodeReadsEveryKindOfIndexedPicture) {
    struct Case {
        int interlace, depth;
    } cases[] = {{PNG_INTERLACE_NONE, 8},
                 {PNG_INTERLACE_ADAM7, 8},
                 {PNG_INTERLACE_NONE, 1},
                 {PNG_INTERLACE_NONE, 2},
                 {PNG_INTERLACE_ADAM7, 4}};
    for (Case c : cases) {
        SCOPED_TRACE("interlace " + std::to_string(c.interlace) + ", depth " + std::to_string(c.depth));
        std::vector<FliFrame> frames = sampleAnimation(5, 2);
        for (FliFrame& f : frames) {
            for (uint8_t& p : f.pixels) p &= uint8_t((1 << c.depth) - 1);
            std::fill(f.palette.begin() + 3 * (1 << c.depth), f.palette.end(), 0);
        }
        std::string arguments = "out.fli 4";
        for (size_t n = 0; n < frames.size(); n++) {
            std::string png = "frame" + std::to_string(n) + ".png";
            writePng(dir / png, frames[n], c.interlace, c.depth);
            arguments += " " + png;
        }
        Outcome r = encode(arguments);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(reference::readFile(dir / "out.fli") == encodeFli(frames, 4));
    }
}

// Each row: a command line fli_encode refuses, with its one line and exit
// code, and no output made. libpng says nothing of its own; the count is
// checked before any picture is read (the 65,536 named do not exist).
TEST_F(Fli2png, FliEncodeRefusesInOneLine) {
    std::vector<FliFrame> frames = sampleAnimation(2, 3);
    writePng(dir / "good.png", frames[0], PNG_INTERLACE_NONE);
    std::vector<uint8_t> png = reference::readFile(dir / "good.png");
    reference::writeFile(dir / "cut.png",
                         std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)));
    reference::writeFile(dir / "text.png", {'h', 'i'});
    struct Case {
        const char* arguments;
        int exitCode;
        std::string says;
    } cases[] = {
        {"out.fli 3 good.png cut.png", 1, "fli_encode: cut.png: not a readable PNG\n"},
        {"out.fli 3 text.png", 1, "fli_encode: text.png: not a readable PNG\n"},
        {"out.fli 3 good.png missing.png", 1, "fli_encode: missing.png: No such file or directory\n"},
        {"out.fli 3 $(yes x.png | head -n 65536)", 2,
         "fli_encode: 65536 pictures; an FLI holds at most 65535 frames\n"},
        {"out.fli 70000 good.png", 2, "fli_encode: speed must be 0 to 65535, not 70000\n"},
        {"nofolder/out.fli 3 good.png", 1,
         "fli_encode: cannot write nofolder/out.fli: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Outcome r = encode(c.arguments);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.err, c.says);
        EXPECT_FALSE(fs::exists(dir / "out.fli"));
        EXPECT_TRUE(hiddenFiles(dir).empty());
    }
}

// fli_encode holds a few pictures, not all of them: 2,000 pictures encode
// under an address-space limit that 2,000 held pictures (130 MB) would break.
TEST_F(Fli2png, FliEncodeMemoryStaysAtAFewPictures) {
    writePng(dir / "one.png", sampleAnimation(1, 5)[0], PNG_INTERLACE_NONE);
    Outcome r = encode("out.fli 1 $(yes one.png | head -n 2000)", "ulimit -v 40000; ");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> fli = reference::readFile(dir / "out.fli");
    ASSERT_GE(fli.size(), 128u);
    EXPECT_EQ(read16(&fli[6]), 2000);
    EXPECT_EQ(read32(&fli[0]), fli.size());
}

// The player's buffer takes 65,534 bytes of frame data: a frame of exactly
// that many is decoded, one more is refused. The frame is an FLI_COPY and a
// chunk of a type no one draws, filling the rest.
TEST_F(Fli2png, AFrameFillsThePlayersBufferExactly) {
    FliFrame picture = sampleAnimation(1, 6)[0];
    for (uint32_t dataSize : {65534u, 65535u}) {
        SCOPED_TRACE(dataSize);
        std::vector<uint8_t> copy =
            fliChunk(FLI_COPY, std::vector<uint8_t>(picture.pixels.begin(), picture.pixels.end()));
        std::vector<uint8_t> filler = fliChunk(0x63, std::vector<uint8_t>(dataSize - copy.size() - 6, 0));
        copy.insert(copy.end(), filler.begin(), filler.end());
        std::vector<uint8_t> frames = fliFrame(2, copy), ring = fliFrame(0, {});
        frames.insert(frames.end(), ring.begin(), ring.end());
        fs::path fli = dir / "full.fli";
        reference::writeFile(fli, fliFile(1, 0, frames));
        Outcome r = run(fli.string(), dir / "out");
        if (dataSize == 65534) {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            Png png = readPng(dir / "out" / "frame0001.png");
            EXPECT_TRUE(png.pixels == std::vector<uint8_t>(picture.pixels.begin(), picture.pixels.end()));
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err,
                      "fli2png: " + fli.string() +
                          ": frame 1: 65535 bytes of data do not fit the player's 65,534-byte buffer\n");
        }
    }
}

// Frame names carry as many digits as the header's count (ring frame
// included) needs, at least four, so that sorted names are frames in order.
// The files hold four frames (three and the ring frame); larger counts end
// in a truncated fifth.
TEST_F(Fli2png, FrameNamesWidenWithTheCount) {
    std::vector<uint8_t> good = encodeFli(sampleAnimation(3, 1), 0);
    struct Case {
        uint16_t frames;
        const char* third;
    } cases[] = {
        {3, "frame0003.png"}, {9998, "frame0003.png"}, {9999, "frame00003.png"}, {65535, "frame00003.png"}};
    for (Case c : cases) {
        SCOPED_TRACE(c.frames);
        std::vector<uint8_t> bytes = good;
        bytes[6] = uint8_t(c.frames);
        bytes[7] = uint8_t(c.frames >> 8);
        reference::writeFile(dir / "count.fli", bytes);
        fs::remove_all(dir / "out");
        run((dir / "count.fli").string(), dir / "out");
        EXPECT_EQ(readPng(dir / "out" / c.third).width, 320u);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 4);
    }
}

// An output's name may hold a link to someone's file: the tools put a new
// file at the name and leave the file linked to as it was.
TEST_F(Fli2png, OutputsReplaceLinksAtTheirNames) {
    std::vector<uint8_t> fli = encodeFli(sampleAnimation(2, 7), 5);
    reference::writeFile(dir / "in.fli", fli);
    writePng(dir / "a.png", sampleAnimation(2, 7)[0], PNG_INTERLACE_NONE);
    writePng(dir / "b.png", sampleAnimation(2, 7)[1], PNG_INTERLACE_NONE);
    fs::create_directories(dir / "out");
    struct Case {
        const char* what;
        fs::path output;
        bool hard;
        std::string command;
    } cases[] = {
        {"fli2png, a symbolic link", dir / "out" / "frame0001.png", false, "'" FLI2PNG_PATH "' in.fli out"},
        {"fli2png, a hard link", dir / "out" / "frame0002.png", true, "'" FLI2PNG_PATH "' in.fli out"},
        {"fli_encode, a symbolic link", dir / "out.fli", false,
         "'" FLI_ENCODE_PATH "' out.fli 5 a.png b.png"},
        {"fli_encode, a hard link", dir / "out.fli", true, "'" FLI_ENCODE_PATH "' out.fli 5 a.png b.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reference::writeFile(dir / "notes.txt", {'m', 'y', ' ', 'n', 'o', 't', 'e', 's'});
        fs::remove(c.output);
        if (c.hard)
            fs::create_hard_link(dir / "notes.txt", c.output);
        else
            fs::create_symlink(dir / "notes.txt", c.output);
        Outcome r = shell(c.command);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(slurp(dir / "notes.txt"), "my notes");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.output)));
        EXPECT_EQ(fs::hard_link_count(dir / "notes.txt"), 1u);
        if (c.output.extension() == ".fli")
            EXPECT_TRUE(reference::readFile(c.output) == fli);
        else
            EXPECT_EQ(readPng(c.output).width, 320u);
        EXPECT_TRUE(hiddenFiles(dir).empty());
        EXPECT_TRUE(hiddenFiles(dir / "out").empty());
    }
}

// A file an output replaces keeps what it had of its own: permissions,
// owner and group, ACL.
TEST_F(Fli2png, OutputsKeepTheReplacedFilesPermissionsOwnerAndAcl) {
    std::vector<FliFrame> frames = sampleAnimation(2, 7);
    reference::writeFile(dir / "in.fli", encodeFli(frames, 5));
    writePng(dir / "a.png", frames[0], PNG_INTERLACE_NONE);
    writePng(dir / "b.png", frames[1], PNG_INTERLACE_NONE);
    fs::create_directories(dir / "out");
    struct Tool {
        fs::path output;
        std::string command;
    };
    for (const Tool& tool : {Tool{dir / "out" / "frame0002.png", "'" FLI2PNG_PATH "' in.fli out"},
                             Tool{dir / "out.fli", "'" FLI_ENCODE_PATH "' out.fli 5 a.png b.png"}})
        for (const kept::Case& c : kept::cases()) {
            SCOPED_TRACE(tool.output.filename().string() + ", " + c.what);
            reference::writeFile(tool.output, {'o', 'l', 'd'});
            if (std::string why = c.give(tool.output); !why.empty()) {
                std::printf("left out: %s: %s\n", c.what, why.c_str());
                continue;
            }
            kept::Attributes old = kept::of(tool.output);
            Outcome r = shell(tool.command);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(kept::of(tool.output), old);
            EXPECT_NE(slurp(tool.output), "old");
            fs::remove(tool.output);
        }
}

// Names of 255 bytes, a folder entry's most: the file made beside each fits too.
TEST_F(Fli2png, OutputsWithNamesAtTheFoldersLimit) {
    std::vector<FliFrame> frames = sampleAnimation(2, 3);
    writePng(dir / "a.png", frames[0], PNG_INTERLACE_NONE);
    std::string longFli = std::string(251, 'f') + ".fli";
    Outcome r = encode(longFli + " 5 a.png");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> fli = reference::readFile(dir / longFli);
    ASSERT_GE(fli.size(), 128u);
    EXPECT_EQ(read16(&fli[6]), 1);
    std::string longFolder(255, 'o');
    r = run(longFli, dir / longFolder);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readPng(dir / longFolder / "frame0002.png").width, 320u);
    EXPECT_TRUE(hiddenFiles(dir).empty());
    EXPECT_TRUE(hiddenFiles(dir / longFolder).empty());
}

TEST_F(Fli2png, FliEncodeTakesExactly65535Pictures) {
    writePng(dir / "one.png", sampleAnimation(1, 5)[0], PNG_INTERLACE_NONE);
    Outcome r = encode("out.fli 1 $(yes one.png | head -n 65535)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<uint8_t> fli = reference::readFile(dir / "out.fli");
    ASSERT_GE(fli.size(), 128u);
    EXPECT_EQ(read16(&fli[6]), 65535);
    EXPECT_EQ(read32(&fli[0]), fli.size());
}

// A signal ends each tool as it would by default, with nothing left beside
// its outputs; here each waits on a FIFO, so the end comes after the grace
// the tools get to end by themselves.
TEST_F(Fli2png, StopSignalsLeaveNothingBesideTheOutputs) {
    std::vector<FliFrame> frames = sampleAnimation(3, 2);
    std::vector<uint8_t> fli = encodeFli(frames, 5);
    writePng(dir / "a.png", frames[0], PNG_INTERLACE_NONE);
    std::string fifo = (dir / "fifo").string();
    auto spawn = [&](std::vector<std::string> args) {
        pid_t child = fork();
        if (child == 0) {
            for (int s = 1; s < NSIG; s++) std::signal(s, SIG_DFL);
            if (chdir(dir.c_str()) != 0) _exit(127);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return child;
    };
    auto waitFor = [](const std::function<bool()>& done) {
        auto started = std::chrono::steady_clock::now();
        while (!done() && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
            std::this_thread::yield();
        }
        return done();
    };
    for (int signal : {SIGTERM, SIGUSR1}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(dir / "out");
        fs::remove(fifo);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // fli_encode waits to read its second picture, its output open beside
        // out.fli; the open for writing returns once it has opened the FIFO.
        pid_t child = spawn({FLI_ENCODE_PATH, "out.fli", "5", "a.png", "fifo"});
        int writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        EXPECT_EQ(hiddenFiles(dir).size(), 1u);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        close(writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "fli_encode: status " << status;
        EXPECT_TRUE(hiddenFiles(dir).empty());
        EXPECT_FALSE(fs::exists(dir / "out.fli"));

        // fli2png waits for the rest of the file after the first frame.
        child = spawn({FLI2PNG_PATH, "fifo", "out"});
        writer = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(writer, 0);
        size_t firstFrame = 128 + read32(&fli[128]);
        ASSERT_EQ(write(writer, fli.data(), firstFrame), ssize_t(firstFrame));
        EXPECT_TRUE(waitFor([&] { return fs::exists(dir / "out" / "frame0001.png"); }));
        kill(child, signal);
        waitpid(child, &status, 0);
        close(writer);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "fli2png: status " << status;
        EXPECT_TRUE(hiddenFiles(dir / "out").empty());
    }
}

// A write that fails (here at the file-size limit, 8 KiB: the fifth frame's
// noise and the whole FLI exceed it) leaves the old file at the name, never
// an empty or partial one, and nothing beside it.
TEST_F(Fli2png, AFailedWriteLeavesTheOldFile) {
    std::vector<FliFrame> frames = sampleAnimation(9, 4);
    reference::writeFile(dir / "in.fli", encodeFli(frames, 7));
    fs::create_directories(dir / "out");
    for (int n = 1; n <= 10; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", n);
        reference::writeFile(dir / "out" / name, {'o', 'l', 'd'});
    }
    Outcome r = run("in.fli", dir / "out", "ulimit -f 16; ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(
        r.err,
        "fli2png: in.fli: cannot write " + (dir / "out" / "frame0005.png").string() + ": File too large\n");
    for (int n = 1; n <= 10; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04d.png", n);
        if (n < 5)
            EXPECT_EQ(readPng(dir / "out" / name).width, 320u) << name;
        else
            EXPECT_EQ(slurp(dir / "out" / name), "old") << name;
    }
    EXPECT_TRUE(hiddenFiles(dir / "out").empty());

    std::string args = "out.fli 7";
    for (size_t n = 0; n < frames.size(); n++) {
        writePng(dir / ("p" + std::to_string(n) + ".png"), frames[n], PNG_INTERLACE_NONE);
        args += " p" + std::to_string(n) + ".png";
    }
    reference::writeFile(dir / "out.fli", {'o', 'l', 'd'});
    r = encode(args, "ulimit -f 16; ");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "fli_encode: cannot write out.fli: File too large\n");
    EXPECT_EQ(slurp(dir / "out.fli"), "old");
    EXPECT_TRUE(hiddenFiles(dir).empty());
}

// Each row: a file fli2png cannot decode, and the start of what it says.
TEST_F(Fli2png, RefusesWhatItCannotDecode) {
    std::vector<uint8_t> good = encodeFli(sampleAnimation(3, 1), 0);
    auto withFrameSize = [&](uint32_t size) {
        std::vector<uint8_t> f = good;
        std::memcpy(&f[128], &size, 4);
        return f;
    };
    size_t ringAt = 128;
    for (int n = 0; n < 3; n++) ringAt += read32(&good[ringAt]);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {}, "not an FLI file: 0 bytes, shorter than the 128-byte header"},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 127), "not an FLI file: 127 bytes"},
        {"wrong magic",
         [&] {
             auto f = good;
             f[5] = 0xAF;
             f[4] = 0x12;
             return f;
         }(),
         "not an FLI file: magic AF12h, expected AF11h"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 10),
         "frame 4: the file ends inside its data"},
        {"half a ring frame header", std::vector<uint8_t>(good.begin(), good.begin() + long(ringAt + 8)),
         "frame 4: the file ends before its header"},
        {"frame smaller than its header", withFrameSize(15),
         "frame 1: size 15 is smaller than its own header"},
        {"frame larger than the buffer", withFrameSize(65551), "frame 1: 65535 bytes of data do not fit"},
    };
    for (const Case& c : cases) {
        fs::path fli = dir / "bad.fli";
        reference::writeFile(fli, c.bytes);
        Outcome r = run(fli.string(), dir / "out");
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind("fli2png: " + fli.string() + ": " + c.says, 0), 0u) << c.name << ": " << r.err;
    }
    // What a truncated file held before its end is still written.
    EXPECT_TRUE(fs::exists(dir / "out" / "frame0003.png"));

    Outcome missing = run((dir / "missing.fli").string(), dir / "out");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err,
              "fli2png: cannot read " + (dir / "missing.fli").string() + ": No such file or directory\n");
    Outcome directory = run(dir.string(), dir / "out");
    EXPECT_EQ(directory.exitCode, 1);
    EXPECT_EQ(directory.err, "fli2png: " + dir.string() + ": is a directory\n");
    // An endless input that is not an FLI is refused at its header, under a
    // memory limit that reading it whole would break.
    Outcome endless = run("/dev/zero", dir / "out", "ulimit -v 300000; ");
    EXPECT_EQ(endless.exitCode, 1);
    EXPECT_EQ(endless.err, "fli2png: /dev/zero: not an FLI file: magic 0000h, expected AF11h\n");
    run("/dev/zero", dir / "fresh");
    EXPECT_FALSE(fs::exists(dir / "fresh")) << "a refused input leaves no folder";
    reference::writeFile(dir / "good.fli", good);
    reference::writeFile(dir / "file", {1});
    Outcome notADirectory = run((dir / "good.fli").string(), dir / "file");
    EXPECT_EQ(notADirectory.exitCode, 1);
    EXPECT_NE(notADirectory.err.find("cannot create"), std::string::npos) << notADirectory.err;
}

}  // namespace
