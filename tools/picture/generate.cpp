// Draws the intro's picture from the shapes in logo.h, makes its palette,
// reads the scroll message, and writes all three as C++ source.
//   picture_generator SCROLLTEXT OUT.cpp [PREVIEW.png]
#include "logo.h"
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <png.h>
#include <sstream>
#include <string>

constexpr int Width = 320, Height = 155;
constexpr int FirstRow = 10, LastRow = 124;  // the drawing stays inside these rows
constexpr uint8_t RampFirst = 144, RampLast = 159, OutlineColour = 144;
constexpr uint8_t GlintColour = 96;
constexpr uint8_t WingColours[] = {97, 98, 100, 106};

static uint8_t picture[Height][Width];
static uint8_t palette[256][3];

// ---- Shapes ----

enum class Shading { Chrome, Flat };
struct Layer {
    std::vector<Contour> contours;  // in pixels
    Shading shading;
    double top, bottom;  // the extent the chrome gradient spans
    double level;        // Flat: brightness 0 to 1
};

static bool inside(const Layer& layer, double x, double y) {
    bool in = false;
    for (const Contour& c : layer.contours)
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
            if ((c[i].y > y) != (c[j].y > y) &&
                x < c[j].x + (y - c[j].y) * (c[i].x - c[j].x) / (c[i].y - c[j].y))
                in = !in;
    return in;
}

// Distance from (x, y) to the nearest edge, and the unit vector towards it.
static double edgeDistance(const Layer& layer, double x, double y, double& nx, double& ny) {
    double best = 1e9;
    for (const Contour& c : layer.contours)
        for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
            double ex = c[i].x - c[j].x, ey = c[i].y - c[j].y;
            double t = std::clamp(((x - c[j].x) * ex + (y - c[j].y) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
            double px = c[j].x + t * ex - x, py = c[j].y + t * ey - y;
            double d = std::hypot(px, py);
            if (d < best && d > 0) {
                best = d;
                nx = px / d;
                ny = py / d;
            }
        }
    return best;
}

// Polished metal: bright sky above a dark horizon at the middle, the ground
// below growing lighter again.
static double chrome(double t) {
    if (t < 0.5) return 1.0 - 0.6 * (t / 0.5);
    return 0.12 + 0.62 * ((t - 0.5) / 0.5);
}

static void drawLayer(const Layer& layer) {
    for (int y = FirstRow; y <= LastRow; ++y)
        for (int x = 0; x < Width; ++x) {
            int covered = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx)
                    covered += inside(layer, x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
            if (covered < 8) continue;
            double v = layer.level;
            if (layer.shading == Shading::Chrome)
                v = chrome(std::clamp((y + 0.5 - layer.top) / (layer.bottom - layer.top), 0.0, 1.0));
            double nx = 0, ny = 0;
            double d = edgeDistance(layer, x + 0.5, y + 0.5, nx, ny);
            // A bevel: edges facing the light (upper left) catch it, the others fall into shade.
            if (d < 2.0) v += 0.32 * (-0.6 * nx - 0.8 * ny);
            v = std::clamp(v, 0.0, 1.0);
            picture[y][x] = uint8_t(RampFirst + 1 + std::lround(v * (RampLast - RampFirst - 1)));
        }
}

static bool isRamp(uint8_t c) { return c >= RampFirst && c <= RampLast; }

// A dark rim around every shape, so the metal stands off the floor behind it.
static void drawOutline() {
    static uint8_t rim[Height][Width];
    for (int y = FirstRow; y <= LastRow; ++y)
        for (int x = 1; x < Width - 1; ++x) {
            if (picture[y][x] != 0) continue;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (isRamp(picture[y + dy][x + dx]) && picture[y + dy][x + dx] != OutlineColour)
                        rim[y][x] = 1;
            // and a shadow cast down to the right
            if (isRamp(picture[y - 2][x - 2]) && picture[y - 2][x - 2] != OutlineColour) rim[y][x] = 1;
        }
    for (int y = FirstRow; y <= LastRow; ++y)
        for (int x = 0; x < Width; ++x)
            if (rim[y][x]) picture[y][x] = OutlineColour;
}

static void drawName() {
    double letterWidth = GlyphWidth * NameScale;
    double total =
        Name.size() * letterWidth + (Name.size() - 1) * NameGap + NameSlant * GlyphHeight * NameScale;
    double left = std::round((Width - total) / 2);
    double bottom = NameTop + GlyphHeight * NameScale;
    for (size_t i = 0; i < Name.size(); ++i) {
        Layer layer{{}, Shading::Chrome, NameTop, bottom, 0};
        double x0 = left + i * (letterWidth + NameGap);
        for (const Contour& c : *Name[i]) {
            Contour placed;
            for (Point p : c)
                placed.push_back(
                    {x0 + NameScale * (p.x + NameSlant * (GlyphHeight - p.y)), NameTop + NameScale * p.y});
            layer.contours.push_back(placed);
        }
        drawLayer(layer);
    }
}

static Contour hexagon(double radius) {
    Contour c;
    for (int k = 0; k < 6; ++k) {
        double a = k * M_PI / 3;
        c.push_back({EmblemX + radius * std::cos(a), EmblemY + radius * std::sin(a)});
    }
    return c;
}

static void drawEmblem() {
    drawLayer({{hexagon(EmblemOuterRadius), hexagon(EmblemInnerRadius)},
               Shading::Chrome,
               EmblemY - EmblemOuterRadius,
               EmblemY + EmblemOuterRadius,
               0});
    Point centre{EmblemX, EmblemY};
    Point top{EmblemX, EmblemY - GemHalfHeight}, bottom{EmblemX, EmblemY + GemHalfHeight};
    Point left{EmblemX - GemHalfWidth, EmblemY}, right{EmblemX + GemHalfWidth, EmblemY};
    Contour facets[4] = {
        {left, top, centre}, {top, right, centre}, {left, centre, bottom}, {centre, right, bottom}};
    for (int f = 0; f < 4; ++f) drawLayer({{facets[f]}, Shading::Flat, 0, 1, GemFacets[f]});
}

static void drawWings() {
    for (int row : WingRows)
        for (int i = 0; i < WingLength; ++i) {
            // Each wing thins out towards its tip.
            if (i > WingLength / 2 && (i % 2) == 1) continue;
            if (i > 3 * WingLength / 4 && (i % 4) != 0) continue;
            uint8_t colour = WingColours[(i / 2) % 4];
            picture[row][int(EmblemX) + WingInnerGap + i] = colour;
            picture[row][int(EmblemX) - 1 - WingInnerGap - i] = colour;
        }
}

static void drawGlints() {
    for (Point g : Glints) {
        int x = int(g.x), y = int(g.y);
        picture[y][x] = GlintColour;
        for (int arm = 1; arm <= 3; ++arm) {
            picture[y - arm][x] = picture[y + arm][x] = GlintColour;
            if (arm < 3) picture[y][x - arm] = picture[y][x + arm] = GlintColour;
        }
    }
}

// ---- Palette ----

struct Colour {
    double r, g, b;
};

static void setEntry(int i, Colour c) {
    palette[i][0] = uint8_t(std::lround(std::clamp(c.r, 0.0, 63.0)));
    palette[i][1] = uint8_t(std::lround(std::clamp(c.g, 0.0, 63.0)));
    palette[i][2] = uint8_t(std::lround(std::clamp(c.b, 0.0, 63.0)));
}

static Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Piecewise linear through evenly spaced stops.
static Colour ramp(const std::vector<Colour>& stops, double t) {
    double s = t * (stops.size() - 1);
    size_t i = std::min(size_t(s), stops.size() - 2);
    return mix(stops[i], stops[i + 1], s - i);
}

static void makePalette() {
    // Entries 1 to 128 show only until the first floor palette is loaded:
    // give them that palette (row 1, column 1), so the first frame matches.
    const Colour light{53, 53, 53}, dark{5, 15, 43};
    for (int e = 0; e < 128; ++e) {
        int p = e / 16, q = e % 16;
        bool a = (p + 1) % 16 < 8, b = ((q - 1) % 16 + 16) % 16 < 8;
        setEntry(1 + e, a == b ? light : dark);
    }
    // Gold: from a burnt rim through amber to a white-hot highlight.
    const std::vector<Colour> gold = {{4, 1, 0},    {22, 8, 1},   {42, 22, 4},
                                      {56, 40, 10}, {63, 56, 28}, {63, 63, 54}};
    for (int i = RampFirst; i <= RampLast; ++i)
        setEntry(i, ramp(gold, double(i - RampFirst) / (RampLast - RampFirst)));
    setEntry(160, {60, 54, 63});  // the star dots
    // The scroller's rows, top to bottom: green through cyan to blue.
    const std::vector<Colour> sea = {{10, 49, 12}, {10, 49, 49}, {11, 10, 49}};
    for (int i = 240; i <= 247; ++i) setEntry(i, ramp(sea, (i - 240) / 7.0));
}

// ---- Scroll text ----

static std::string readScrollText(const char* path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error(std::string("cannot read ") + path);
    std::string text, line;
    while (std::getline(in, line)) {
        size_t a = line.find_first_not_of(' '), b = line.find_last_not_of(' ');
        if (a == std::string::npos) continue;
        if (!text.empty()) text += ' ';
        text += line.substr(a, b - a + 1);
    }
    if (text.size() > 255)
        throw std::runtime_error("scroll text longer than 255 characters: " + std::to_string(text.size()));
    for (char c : text)
        if (c < 32 || c > 121)
            throw std::runtime_error(std::string("scroll text character out of range: ") + c);
    text.resize(255, ' ');
    return text;
}

// ---- Output ----

static void writeArray(std::ostream& out, const char* name, const uint8_t* data, size_t size) {
    out << "extern const uint8_t " << name << "[" << size << "];\n";
    out << "const uint8_t " << name << "[" << size << "] = {";
    for (size_t i = 0; i < size; ++i) out << (i % 24 == 0 ? "\n   " : "") << " " << int(data[i]) << ",";
    out << "\n};\n\n";
}

static void writePreview(const char* path) {
    constexpr int Zoom = 3;
    FILE* f = std::fopen(path, "wb");
    if (!f) throw std::runtime_error(std::string("cannot write ") + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, Width * Zoom, Height * Zoom, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(Width * Zoom * 3);
    for (int y = 0; y < Height * Zoom; ++y) {
        for (int x = 0; x < Width * Zoom; ++x)
            for (int k = 0; k < 3; ++k)
                row[3 * x + k] = uint8_t(palette[picture[y / Zoom][x / Zoom]][k] * 255 / 63);
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: picture_generator SCROLLTEXT OUT.cpp [PREVIEW.png]\n";
        return 2;
    }
    try {
        drawName();
        drawEmblem();
        drawOutline();
        drawWings();
        drawGlints();
        for (int y = 0; y < Height; ++y)
            for (int x = 0; x < Width; ++x)
                if (picture[y][x] != 0 && (y < FirstRow || y > LastRow || (x == 0 && y >= 70)))
                    throw std::runtime_error("drawing outside its area at row " + std::to_string(y));
        makePalette();
        std::string text = readScrollText(argv[1]);

        std::ostringstream out;
        out << "// Generated by tools/picture from logo.h and scrolltext.txt; do not edit.\n";
        out << "#include <cstdint>\n\n";
        writeArray(out, "PictureImage", &picture[0][0], sizeof picture);
        writeArray(out, "PicturePalette", &palette[0][0], sizeof palette);
        uint8_t scroll[256] = {255};
        std::copy(text.begin(), text.end(), scroll + 1);
        writeArray(out, "ScrollText", scroll, sizeof scroll);
        std::ofstream(argv[2]) << out.str();
        if (argc > 3) writePreview(argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "picture_generator: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
