// Draws the bundled animation keldnfo.000, the group's info in motion, and
// encodes it with the FLI encoder:
//   1. out of black, under twinkling stars, a glint sweeps the ZYNTHRA logo
//      in (the intro's letter shapes), its rainbow running through the letters;
//   2. the group's motto and founders are typed in with the BIOS 8 x 8 glyphs;
//   3. venetian blinds open onto a slow plasma: the members;
//   4. a white flash cuts back to the night sky: the greetings;
//   5. fade to black; the ring frame leads back to the first picture.
// Colour cycling does the rainbow, the twinkle and the plasma, so most frames
// are a few palette entries and a few pixels: FLI_COLOR and FLI_LC, with
// FLI_BRUN for the first picture and the hard cut.
//
// Usage: keldnfo_generator <output file>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "machine/glyphs.h"
#include "tools/fli/fli_encoder.h"
#include "tools/picture/logo.h"

namespace {

constexpr int W = 320, H = 200;
constexpr uint16_t Speed = 3;  // 3 x 65 fine-clock units: 41.8 ms, 24 frames a second

// Colour indices.
constexpr uint8_t Sky = 1;        // 1 to 63: the night sky, top to bottom
constexpr uint8_t Rainbow = 64;   // 64 to 127: the logo's running rainbow
constexpr uint8_t Stars = 128;    // 128 to 159: star brightness, cycled
constexpr uint8_t Plasma = 160;   // 160 to 191: the plasma, cycled
constexpr uint8_t Heading = 192;  // 192 to 199: heading glyph rows, top to bottom
constexpr uint8_t TextShadow = 200;
constexpr uint8_t Panel = 201, PanelEdge = 202;
constexpr uint8_t Cursor = 208;
constexpr uint8_t Highlight = 224, Bevel = 225, LogoShadow = 226, Glint = 227;
constexpr uint8_t Body = 232;  // 232 to 239: body text glyph rows

using Picture = std::array<uint8_t, W * H>;
using Levels = std::array<uint8_t, 768>;

struct Rgb {
    double r, g, b;
};

void set(Levels& p, int index, Rgb c) {
    p[index * 3] = uint8_t(std::clamp(std::lround(c.r), 0L, 63L));
    p[index * 3 + 1] = uint8_t(std::clamp(std::lround(c.g), 0L, 63L));
    p[index * 3 + 2] = uint8_t(std::clamp(std::lround(c.b), 0L, 63L));
}

Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// ---- The logo: the intro's letters, filled even-odd, with bevel and shadow ----

bool insideContour(const Contour& c, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
        if ((c[i].y > y) != (c[j].y > y) && x < c[j].x + (c[i].x - c[j].x) * (y - c[j].y) / (c[i].y - c[j].y))
            in = !in;
    }
    return in;
}

constexpr int LogoTop = 10;
std::vector<bool> logoMask(W* H);

void buildLogoMask() {
    double letterWidth = GlyphWidth * NameScale;
    double total =
        Name.size() * letterWidth + (Name.size() - 1) * NameGap + NameSlant * GlyphHeight * NameScale;
    double left = (W - total) / 2;
    for (size_t n = 0; n < Name.size(); n++) {
        double x0 = left + n * (letterWidth + NameGap);
        for (int y = LogoTop; y < LogoTop + 52; y++)
            for (int x = 0; x < W; x++) {
                // Back into the letter's units: undo the placement and the slant.
                double v = (y + 0.5 - LogoTop) / NameScale;
                double u = (x + 0.5 - x0) / NameScale - NameSlant * (GlyphHeight - v);
                bool in = false;
                for (const Contour& c : *Name[n]) in ^= insideContour(c, u, v);
                if (in) logoMask[y * W + x] = true;
            }
    }
}

bool logoAt(int x, int y) { return x >= 0 && x < W && y >= 0 && y < H && logoMask[y * W + x]; }

// The logo with its columns left of reveal; a glint runs along the edge.
void drawLogo(Picture& p, double reveal) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            if (x >= reveal) continue;
            if (!logoAt(x, y) && logoAt(x - 3, y - 3)) p[y * W + x] = LogoShadow;
        }
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W && x < reveal; x++) {
            if (!logoAt(x, y)) continue;
            uint8_t c = uint8_t(Rainbow + ((y * 2 + x / 3) & 63));
            if (!logoAt(x - 1, y - 1))
                c = Highlight;
            else if (!logoAt(x + 1, y + 1))
                c = Bevel;
            if (x > reveal - 5) c = Glint;
            p[y * W + x] = c;
        }
}

// ---- Backgrounds ----

struct Star {
    int x, y;
    uint8_t phase;
};
std::vector<Star> stars;

void placeStars() {
    uint32_t seed = 0x5A17;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    while (stars.size() < 110) {
        int x = int(next() % W), y = int(next() % 150);
        bool clear = true;
        for (int dy = -4; dy <= 4; dy++)
            for (int dx = -4; dx <= 4; dx++) clear = clear && !logoAt(x + dx, y + dy);
        if (clear) stars.push_back({x, y, uint8_t(next() % 32)});
    }
}

void drawSky(Picture& p) {
    for (int y = 0; y < H; y++) std::fill_n(&p[y * W], W, uint8_t(Sky + y * 62 / (H - 1)));
    for (const Star& s : stars) p[s.y * W + s.x] = uint8_t(Stars + s.phase);
}

void drawPlasma(Picture& p) {
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            double v = std::sin(x / 23.0) + std::sin(y / 13.0) + std::sin((x + y) / 31.0) +
                std::sin(std::hypot(x - 160.0, y - 100.0) / 17.0);
            p[y * W + x] = uint8_t(Plasma + int((v + 4) * 8) % 32);
        }
}

void drawPanel(Picture& p, int top, int bottom) {
    for (int y = top; y <= bottom; y++)
        for (int x = 20; x < W - 20; x++) {
            bool edge = y == top || y == bottom || x == 20 || x == W - 21;
            p[y * W + x] = edge ? PanelEdge : Panel;
        }
}

// ---- Text typed in with the BIOS glyphs ----

struct Line {
    const char* text;
    bool heading;
};

void drawGlyph(Picture& p, int x0, int y0, char c, uint8_t rows) {
    const uint8_t* glyph = BiosGlyphs8x8[uint8_t(c) & 127];
    for (int r = 0; r < 8; r++)
        for (int b = 0; b < 8; b++) {
            if (!(glyph[r] & (0x80 >> b))) continue;
            int x = x0 + b, y = y0 + r;
            // Rows are drawn top down, so a shadow never covers a glyph pixel.
            if (x + 1 < W && y + 1 < H) p[(y + 1) * W + x + 1] = TextShadow;
            p[y * W + x] = uint8_t(rows + r);
        }
}

// The first typed characters of the lines, centred, from row top; the
// cursor stands behind the last one while blink is on.
void drawText(Picture& p, const std::vector<Line>& lines, int top, int typed, bool blink) {
    int y = top;
    for (const Line& line : lines) {
        std::string text = line.text;
        int x = (W - int(text.size()) * 8) / 2;
        for (char c : text) {
            if (typed <= 0) {
                if (blink)
                    for (int r = 0; r < 8; r++) std::fill_n(&p[(y + r) * W + x], 7, Cursor);
                return;
            }
            if (c != ' ') drawGlyph(p, x, y, c, line.heading ? Heading : Body);
            x += 8;
            typed--;
        }
        y += 12;
    }
}

int characters(const std::vector<Line>& lines) {
    int n = 0;
    for (const Line& l : lines) n += int(std::string(l.text).size());
    return n;
}

const std::vector<Line> Founders = {
    {"-= ZYNTHRA VGA DIVISION =-", true},
    {"", false},
    {"Forged in silicon, bound by code.", false},
    {"", false},
    {"FOUNDER", true},
    {"Orvandel", false},
    {"", false},
    {"COORDINATOR", true},
    {"Halvyre", false},
};
const std::vector<Line> Members = {
    {"SENIOR STAFF", true},
    {"Kastrin  Mirevane  Tharnquist", false},
    {"", false},
    {"VGA DIVISION", true},
    {"Pyrelith  Soraquin  Veldrane", false},
    {"Zumbric Lumivex Brannoch Tesselin", false},
    {"", false},
    {"Pixels in 256 colours, never more.", false},
};
const std::vector<Line> Greetings = {
    {"GREETINGS", true},
    {"Noctyx  Ostrakon  Kelvane", false},
    {"Morrowglass  Sylvex  Corvantis", false},
    {"", false},
    {"WORLD HQ", true},
    {"Glasswing Keep", false},
    {"", false},
    {"Press any key to leave", true},
};

// ---- Palette: the base colours, then per frame the cycles, fades and flash ----

Levels basePalette() {
    Levels p{};
    for (int i = 0; i < 63; i++) {
        double t = i / 62.0;
        Rgb top{0, 0, 6}, middle{10, 2, 22}, bottom{30, 6, 26};
        set(p, Sky + i, t < 0.6 ? mix(top, middle, t / 0.6) : mix(middle, bottom, (t - 0.6) / 0.4));
    }
    for (int r = 0; r < 8; r++) {
        set(p, Heading + r, mix({63, 60, 30}, {63, 34, 6}, r / 7.0));
        set(p, Body + r, mix({63, 63, 63}, {30, 50, 63}, r / 7.0));
    }
    set(p, TextShadow, {2, 0, 6});
    set(p, Panel, {3, 2, 10});
    set(p, PanelEdge, {24, 18, 50});
    set(p, Cursor, {63, 63, 40});
    set(p, Highlight, {63, 63, 63});
    set(p, Bevel, {12, 4, 20});
    set(p, LogoShadow, {1, 0, 3});
    set(p, Glint, {63, 63, 58});
    return p;
}

// Colour cycles at frame t: the rainbow runs, the stars twinkle, the plasma drifts.
void cycle(Levels& p, int t) {
    for (int i = 0; i < 64; i++) {
        double h = ((i + t) % 64) / 64.0 * 6.0;
        double r = std::clamp(std::fabs(h - 3) - 1, 0.0, 1.0);
        double g = std::clamp(2 - std::fabs(h - 2), 0.0, 1.0);
        double b = std::clamp(2 - std::fabs(h - 4), 0.0, 1.0);
        set(p, Rainbow + i, {20 + 43 * r, 20 + 43 * g, 20 + 43 * b});
    }
    for (int i = 0; i < 32; i++) {
        double w = 0.5 + 0.5 * std::cos(((i + t) % 32) / 32.0 * 2 * M_PI);
        set(p, Stars + i, mix({6, 6, 16}, {63, 63, 63}, w * w));
    }
    for (int i = 0; i < 32; i++) {
        double a = ((i + t / 2) % 32) / 32.0 * 2 * M_PI;
        set(p, Plasma + i, {8 + 7 * std::sin(a), 4 + 4 * std::sin(a + 2.1), 18 + 12 * std::sin(a + 4.2)});
    }
}

Levels scaled(const Levels& p, double brightness, double white) {
    Levels out;
    for (int i = 0; i < 768; i++)
        out[i] =
            uint8_t(std::lround(std::clamp(p[i] * brightness + (63 - p[i] * brightness) * white, 0.0, 63.0)));
    return out;
}

// ---- The timeline ----

struct Timeline {
    std::vector<FliFrame> frames;
    void add(const Picture& picture, const Levels& palette) {
        FliFrame f;
        f.pixels = picture;
        f.palette = palette;
        frames.push_back(f);
    }
};

double smooth(double t) { return t <= 0 ? 0 : t >= 1 ? 1 : t * t * (3 - 2 * t); }

Picture skyPage(double reveal) {
    Picture p;
    drawSky(p);
    drawLogo(p, reveal);
    return p;
}

Picture plasmaPage() {
    Picture p;
    drawPlasma(p);
    drawLogo(p, W + 10);
    drawPanel(p, 80, 184);
    return p;
}

void typePage(Timeline& tl, int& t, const Picture& page, const std::vector<Line>& lines, int hold,
              double brightness = 1) {
    int total = characters(lines);
    for (int typed = 0; typed <= total + hold * 2; typed += 2, t++) {
        Picture p = page;
        drawText(p, lines, 88, typed, (t / 6) % 2 == 0);
        Levels pal = basePalette();
        cycle(pal, t);
        tl.add(p, scaled(pal, brightness, 0));
    }
}

std::vector<FliFrame> animation() {
    buildLogoMask();
    placeStars();
    Timeline tl;
    int t = 0;

    // Out of black; the glint sweeps the logo in.
    for (int i = 0; i < 50; i++, t++) {
        Levels pal = basePalette();
        cycle(pal, t);
        double reveal = -10 + smooth((i - 8) / 38.0) * (W + 20);
        tl.add(skyPage(reveal), scaled(pal, smooth(i / 30.0), 0));
    }

    // The founders.
    typePage(tl, t, skyPage(W + 10), Founders, 28);

    // Venetian blinds onto the plasma: each band of 10 rows opens downwards.
    Picture from = skyPage(W + 10), to = plasmaPage();
    drawText(from, Founders, 88, characters(Founders), false);
    for (int i = 1; i <= 16; i++, t++) {
        Picture p = from;
        int open = int(std::lround(smooth(i / 16.0) * 10));
        for (int y = 0; y < H; y++)
            if (y % 10 < open) std::copy_n(&to[y * W], W, &p[y * W]);
        Levels pal = basePalette();
        cycle(pal, t);
        tl.add(p, pal);
    }

    // The members.
    typePage(tl, t, to, Members, 30);

    // A white flash, and back under the stars.
    Picture last = tl.frames.back().pixels;
    for (int i = 0; i < 3; i++, t++) {
        Levels pal = basePalette();
        cycle(pal, t);
        tl.add(last, scaled(pal, 1, (i + 1) / 3.0));
    }
    for (int i = 0; i < 8; i++, t++) {
        Levels pal = basePalette();
        cycle(pal, t);
        tl.add(skyPage(W + 10), scaled(pal, 1, 1 - smooth((i + 1) / 8.0)));
    }

    // The greetings, then fade to black with the page still on screen.
    typePage(tl, t, skyPage(W + 10), Greetings, 36);
    Picture final = tl.frames.back().pixels;
    for (int i = 1; i <= 24; i++, t++) {
        Levels pal = basePalette();
        cycle(pal, t);
        tl.add(final, scaled(pal, 1 - smooth(i / 24.0), 0));
    }
    return tl.frames;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> file = encodeFli(animation(), Speed);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
