// The picture in the window: one frame (its DAC indices and the DAC) at a time,
// of either mode: 320 x 200 in mode 13h, 720 x 400 in text mode.
//
// Stages:
//   1. the frame's colour indices, 8 bits each;
//   2. through the DAC, 6-bit levels widened to 8 (v << 2 | v >> 4);
//   3. scaled up by whole numbers with nearest-neighbour, to the smallest
//      size at least as large as the picture's place in the window, so that
//      its pixels stay sharp;
//   4. fitted with linear filtering into a 4:3 letterbox in the middle of
//      the window (either size fills the monitor's 4:3, as on the VGA: mode
//      13h's pixels are tall, text mode's wide), black around it.
// Sizes are those of the drawable, so that HiDPI displays get every pixel.
//
// With a graphics processor, stage 2 fills a streaming texture of the frame's size,
// stage 3 renders it into a target texture and stage 4 draws that into the
// window, presented at the monitor's refresh (vsync). When rendering would
// run on the CPU anyway (SDL's software renderer, or OpenGL on a software
// rasteriser such as llvmpipe), stages 3 and 4 are one pass on the CPU
// straight into the window's surface: each pixel of the letterbox is the
// linear blend of at most two by two source pixels that the whole-number
// scale would have given. Same picture, a fraction of the work. A surface of
// 4 bytes a pixel takes the blend as it is; one of 2 or 3 (a 16-bit display)
// takes each row converted from 32 bits.
#include <SDL.h>
#include <cstring>
#include <vector>

#include "machine/backend.h"
#include "machine/host/internal.h"

namespace host {
namespace {

// The smallest frame, mode 13h's: the window is never smaller.
constexpr int MinimumWidth = 320, MinimumHeight = 240;

struct Gpu {
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;   // stage 2
    SDL_Texture* scaled = nullptr;  // stage 3
    int frameWidth = 0, frameHeight = 0;
    int scaledWidth = 0, scaledHeight = 0;
};

// Where one axis of the letterbox samples the whole-number scale: source
// pixels a and b and the weight of b, 0 to 256.
struct Tap {
    int a, b, weight;
};

struct SoftwareScaler {
    int boxWidth = 0, boxHeight = 0;
    int frameWidth = 0, frameHeight = 0;
    std::vector<Tap> columns, rows;
    std::vector<uint32_t> scaledRows;  // each source row at the letterbox's width
    std::vector<uint32_t> row;         // one output row, for surfaces of other widths
};

struct Picture {
    SDL_Window* window = nullptr;
    bool software = false;  // stages 3 and 4 on the CPU
    int softwareKnown = 0;  // 1 software, -1 accelerated, once per run
    Gpu gpu;
    SoftwareScaler scaler;
};
Picture picture;

SDL_Rect letterbox(int width, int height) {
    SDL_Rect r;
    if (width * 3 > height * 4) {
        r.h = height;
        r.w = height * 4 / 3;
    } else {
        r.w = width;
        r.h = width * 3 / 4;
    }
    r.x = (width - r.w) / 2;
    r.y = (height - r.h) / 2;
    return r;
}

int wholeScale(int size, int source) { return (size + source - 1) / source; }

// A DAC entry (R, G, B 6-bit levels) as an opaque ARGB8888 pixel.
uint32_t argbOf(const uint8_t* rgb) {
    return 0xFF000000u | uint32_t(dacLevelTo8(rgb[0])) << 16 | uint32_t(dacLevelTo8(rgb[1])) << 8 |
        dacLevelTo8(rgb[2]);
}

// ---- With a graphics processor ----

// Stage 2, into a texture of the frame's size; false if there is none.
bool convertToTexture(const WindowFrame& f) {
    Gpu& g = picture.gpu;
    if (!g.frame || g.frameWidth != f.width || g.frameHeight != f.height) {
        if (g.frame) SDL_DestroyTexture(g.frame);
        g.frame = SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    f.width, f.height);
        if (!g.frame) return false;
        SDL_SetTextureScaleMode(g.frame, SDL_ScaleModeNearest);
        g.frameWidth = f.width;
        g.frameHeight = f.height;
    }
    uint32_t palette[256];
    for (int i = 0; i < 256; i++) palette[i] = argbOf(f.dac + i * 3);
    void* pixels;
    int pitch;
    if (SDL_LockTexture(g.frame, nullptr, &pixels, &pitch) != 0) return false;
    for (int y = 0; y < f.height; y++) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* src = f.pixels + y * f.width;
        for (int x = 0; x < f.width; x++) row[x] = palette[src[x]];
    }
    SDL_UnlockTexture(g.frame);
    return true;
}

// Stage 3, or null when the letterbox is itself a whole multiple.
SDL_Texture* prescale(const SDL_Rect& box) {
    Gpu& g = picture.gpu;
    int width = wholeScale(box.w, g.frameWidth) * g.frameWidth;
    int height = wholeScale(box.h, g.frameHeight) * g.frameHeight;
    if ((width == box.w && height == box.h) || !SDL_RenderTargetSupported(g.renderer)) return nullptr;
    if (!g.scaled || g.scaledWidth != width || g.scaledHeight != height) {
        if (g.scaled) SDL_DestroyTexture(g.scaled);
        g.scaled =
            SDL_CreateTexture(g.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, width, height);
        if (!g.scaled) return nullptr;
        SDL_SetTextureScaleMode(g.scaled, SDL_ScaleModeLinear);
        g.scaledWidth = width;
        g.scaledHeight = height;
    }
    SDL_SetRenderTarget(g.renderer, g.scaled);
    SDL_RenderCopy(g.renderer, g.frame, nullptr, nullptr);
    SDL_SetRenderTarget(g.renderer, nullptr);
    return g.scaled;
}

void showWithGpu(const WindowFrame& f) {
    Gpu& g = picture.gpu;
    if (!convertToTexture(f)) return;
    int width, height;
    SDL_GetRendererOutputSize(g.renderer, &width, &height);
    SDL_Rect box = letterbox(width, height);
    SDL_Texture* scaled = prescale(box);
    SDL_SetRenderDrawColor(g.renderer, 0, 0, 0, 255);
    SDL_RenderClear(g.renderer);
    SDL_RenderCopy(g.renderer, scaled ? scaled : g.frame, nullptr, &box);
    SDL_RenderPresent(g.renderer);
}

void closeGpu() {
    Gpu& g = picture.gpu;
    if (g.scaled) SDL_DestroyTexture(g.scaled);
    if (g.frame) SDL_DestroyTexture(g.frame);
    if (g.renderer) SDL_DestroyRenderer(g.renderer);
    g = Gpu{};
}

// Whether the renderer draws on the CPU.
bool rendersInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE)) return true;
    if (strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const char* name = getString ? reinterpret_cast<const char*>(getString(0x1F01)) : nullptr;  // GL_RENDERER
    return name &&
        (strstr(name, "llvmpipe") || strstr(name, "softpipe") || strstr(name, "Software Rasterizer") ||
         strstr(name, "swrast"));
}

bool openGpu() {
    Gpu& g = picture.gpu;
    g.renderer = SDL_CreateRenderer(picture.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (g.renderer && picture.softwareKnown == 0)
        picture.softwareKnown = rendersInSoftware(g.renderer) ? 1 : -1;
    if (g.renderer && picture.softwareKnown < 0) return true;
    closeGpu();
    picture.softwareKnown = 1;
    return false;
}

// ---- On the CPU ----

// The taps of one axis: output pixel i samples the whole-number scale at its
// centre, between two of its pixels; both come from one source pixel except
// where two source pixels meet.
std::vector<Tap> taps(int size, int source) {
    int scale = wholeScale(size, source), scaled = scale * source;
    std::vector<Tap> result(static_cast<size_t>(size));
    for (int i = 0; i < size; i++) {
        // Position in the scaled image, in 1/256 pixels, minus half a pixel.
        int64_t p = ((int64_t(2 * i + 1) * scaled * 256) / (2 * size)) - 128;
        if (p < 0) p = 0;
        int p0 = int(p >> 8), p1 = std::min(p0 + 1, scaled - 1);
        int a = p0 / scale, b = p1 / scale;
        result[size_t(i)] = {a, b, a == b ? 0 : int(p & 255)};
    }
    return result;
}

uint32_t blend(uint32_t x, uint32_t y, int w) {
    uint32_t v = 256 - uint32_t(w);
    uint32_t lo = ((x & 0x00FF00FF) * v + (y & 0x00FF00FF) * uint32_t(w)) >> 8;
    uint32_t hi = ((x >> 8 & 0x00FF00FF) * v + (y >> 8 & 0x00FF00FF) * uint32_t(w)) >> 8;
    return (lo & 0x00FF00FF) | (hi & 0x00FF00FF) << 8;
}

void blackBars(SDL_Surface* surface, const SDL_Rect& box) {
    uint32_t black = SDL_MapRGB(surface->format, 0, 0, 0);
    SDL_Rect bars[4] = {
        {0, 0, surface->w, box.y},
        {0, box.y + box.h, surface->w, surface->h - box.y - box.h},
        {0, box.y, box.x, box.h},
        {box.x + box.w, box.y, surface->w - box.x - box.w, box.h},
    };
    SDL_FillRects(surface, bars, 4, black);
}

void showWithCpu(const WindowFrame& f) {
    SDL_Surface* surface = SDL_GetWindowSurface(picture.window);
    if (!surface) return;
    int bytes = surface->format->BytesPerPixel;
    bool direct = bytes == 4;
    SoftwareScaler& c = picture.scaler;
    SDL_Rect box = letterbox(surface->w, surface->h);
    if (box.w != c.boxWidth || box.h != c.boxHeight || f.width != c.frameWidth || f.height != c.frameHeight) {
        c.columns = taps(box.w, f.width);
        c.rows = taps(box.h, f.height);
        c.scaledRows.assign(size_t(box.w) * f.height, 0);
        c.row.assign(size_t(box.w), 0);
        c.boxWidth = box.w;
        c.boxHeight = box.h;
        c.frameWidth = f.width;
        c.frameHeight = f.height;
    }
    uint32_t palette[256];
    for (int i = 0; i < 256; i++) {
        const uint8_t* rgb = f.dac + i * 3;
        palette[i] = direct
            ? SDL_MapRGB(surface->format, dacLevelTo8(rgb[0]), dacLevelTo8(rgb[1]), dacLevelTo8(rgb[2]))
            : argbOf(rgb);
    }
    for (int y = 0; y < f.height; y++) {
        const uint8_t* src = f.pixels + y * f.width;
        uint32_t* out = c.scaledRows.data() + size_t(y) * size_t(box.w);
        for (int x = 0; x < box.w; x++) {
            const Tap& t = c.columns[size_t(x)];
            out[x] = t.weight ? blend(palette[src[t.a]], palette[src[t.b]], t.weight) : palette[src[t.a]];
        }
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    blackBars(surface, box);
    for (int y = 0; y < box.h; y++) {
        const Tap& t = c.rows[size_t(y)];
        uint8_t* place = static_cast<uint8_t*>(surface->pixels) + size_t(box.y + y) * size_t(surface->pitch) +
            size_t(box.x) * size_t(bytes);
        uint32_t* out = direct ? reinterpret_cast<uint32_t*>(place) : c.row.data();
        const uint32_t* a = c.scaledRows.data() + size_t(t.a) * size_t(box.w);
        const uint32_t* b = c.scaledRows.data() + size_t(t.b) * size_t(box.w);
        if (t.weight == 0)
            memcpy(out, a, size_t(box.w) * 4);
        else
            for (int x = 0; x < box.w; x++) out[x] = blend(a[x], b[x], t.weight);
        if (!direct)
            SDL_ConvertPixels(box.w, 1, SDL_PIXELFORMAT_ARGB8888, out, box.w * 4, surface->format->format,
                              place, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(picture.window);
}

}  // namespace

SDL_Window* pictureOpen(const char* title, int width, int height) {
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    auto create = [&](Uint32 more) {
        return SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                flags | more);
    };
    if (picture.softwareKnown <= 0) {
        // Hidden until the renderer is known, so that nobody sees or finds a
        // window that is about to go.
        picture.window = create(SDL_WINDOW_HIDDEN);
        if (picture.window && openGpu()) {
            SDL_ShowWindow(picture.window);
        } else if (picture.window) {
            SDL_DestroyWindow(picture.window);  // an OpenGL window now; a plain one takes the surface
            picture.window = nullptr;
        }
    }
    picture.software = picture.window == nullptr;
    if (picture.software) {
        picture.window = create(0);
        if (picture.window && !SDL_GetWindowSurface(picture.window)) {
            SDL_DestroyWindow(picture.window);
            picture.window = nullptr;
        }
    }
    if (picture.window) SDL_SetWindowMinimumSize(picture.window, MinimumWidth, MinimumHeight);
    return picture.window;
}

void pictureShow(const WindowFrame& f) {
    if (picture.software)
        showWithCpu(f);
    else
        showWithGpu(f);
}

bool pictureHasVsync() { return !picture.software; }

void pictureClose() {
    closeGpu();
    picture.scaler = SoftwareScaler{};
    if (picture.window) SDL_DestroyWindow(picture.window);
    picture.window = nullptr;
}

}  // namespace host
