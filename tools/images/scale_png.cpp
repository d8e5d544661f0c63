// scale_png IN.png LEFT TOP WIDTH HEIGHT OUT.png OUTW OUTH [--clear]: the
// rectangle of IN at LEFT, TOP of WIDTH x HEIGHT pixels, resampled to
// OUTW x OUTH as an RGBA PNG. Each pixel of OUT is the average of the part of
// IN it covers, weighted by area (alpha premultiplied), so a picture shrinks
// without aliasing and grows with crisp pixels. --clear makes IN's black
// pixels (colour 0 of the pictures) transparent first: the icons' background.
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<float> rgba;  // premultiplied, 0 to 1
};

int fail(const std::string& why) {
    std::fprintf(stderr, "scale_png: %s\n", why.c_str());
    return 1;
}

// Any PNG as 8-bit RGBA rows, premultiplied into floats.
bool readPng(const char* path, bool clearBlack, Image& image) {
    FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(in);
        return false;
    }
    png_init_io(png, in);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = int(png_get_image_width(png, info));
    image.height = int(png_get_image_height(png, info));
    std::vector<uint8_t> bytes(size_t(image.width) * image.height * 4);
    std::vector<png_bytep> rows(image.height);
    for (int y = 0; y < image.height; y++) rows[y] = bytes.data() + size_t(y) * image.width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(in);
    image.rgba.resize(bytes.size());
    for (size_t p = 0; p < bytes.size(); p += 4) {
        bool black = bytes[p] == 0 && bytes[p + 1] == 0 && bytes[p + 2] == 0;
        float alpha = clearBlack && black ? 0 : bytes[p + 3] / 255.0f;
        for (int k = 0; k < 3; k++) image.rgba[p + k] = bytes[p + k] / 255.0f * alpha;
        image.rgba[p + 3] = alpha;
    }
    return true;
}

// The share of source pixels from..from + span (in source units) that each
// whole source pixel has: the weights of one output pixel along one axis.
struct Span {
    int first;
    std::vector<float> weights;
};

Span cover(double from, double span) {
    Span s{int(std::floor(from)), {}};
    // The end is trimmed by a hair, so rounding never adds a pixel of no weight past it.
    for (int i = s.first; i < from + span - 1e-9; i++)
        s.weights.push_back(float((std::min<double>(i + 1, from + span) - std::max<double>(i, from)) / span));
    return s;
}

bool writePng(const char* path, int width, int height, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(out);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, bytes.data() + size_t(y) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool clear = argc == 10 && std::string(argv[9]) == "--clear";
    if (argc != 9 && !clear) {
        std::fprintf(stderr, "usage: scale_png IN.png LEFT TOP WIDTH HEIGHT OUT.png OUTW OUTH [--clear]\n");
        return 2;
    }
    int left = std::atoi(argv[2]), top = std::atoi(argv[3]), width = std::atoi(argv[4]);
    int height = std::atoi(argv[5]), outWidth = std::atoi(argv[7]), outHeight = std::atoi(argv[8]);
    Image in;
    if (!readPng(argv[1], clear, in)) return fail(std::string("cannot read ") + argv[1]);
    if (left < 0 || top < 0 || width < 1 || height < 1 || left + width > in.width ||
        top + height > in.height || outWidth < 1 || outHeight < 1)
        return fail("the rectangle is not inside " + std::string(argv[1]) + " or an output size is 0");
    std::vector<uint8_t> out(size_t(outWidth) * outHeight * 4);
    double across = double(width) / outWidth, down = double(height) / outHeight;
    for (int oy = 0; oy < outHeight; oy++) {
        Span rows = cover(top + oy * down, down);
        for (int ox = 0; ox < outWidth; ox++) {
            Span columns = cover(left + ox * across, across);
            float sum[4] = {};
            for (size_t j = 0; j < rows.weights.size(); j++)
                for (size_t i = 0; i < columns.weights.size(); i++) {
                    const float* p = &in.rgba[(size_t(rows.first + j) * in.width + columns.first + i) * 4];
                    float w = rows.weights[j] * columns.weights[i];
                    for (int k = 0; k < 4; k++) sum[k] += p[k] * w;
                }
            uint8_t* q = &out[(size_t(oy) * outWidth + ox) * 4];
            for (int k = 0; k < 3; k++) q[k] = uint8_t(std::lround(sum[3] > 0 ? sum[k] / sum[3] * 255 : 0));
            q[3] = uint8_t(std::lround(sum[3] * 255));
        }
    }
    return writePng(argv[6], outWidth, outHeight, out) ? 0 : fail(std::string("cannot write ") + argv[6]);
}
