#pragma once
// The picture, described as shapes. Letters are outlines on a grid 24 units
// wide and 36 high (y down); holes are extra contours (filled even-odd).
// Change a shape here and the build draws the new picture.
#include <vector>

struct Point {
    double x, y;
};
using Contour = std::vector<Point>;
using Glyph = std::vector<Contour>;

constexpr double GlyphWidth = 24, GlyphHeight = 36;

inline const Glyph LetterZ = {
    {{0, 0}, {24, 0}, {24, 7}, {9.5, 29}, {24, 29}, {24, 36}, {0, 36}, {0, 29}, {14.5, 7}, {0, 7}},
};
inline const Glyph LetterY = {
    {{0, 0}, {7.5, 0}, {12, 9}, {16.5, 0}, {24, 0}, {15.5, 17}, {15.5, 36}, {8.5, 36}, {8.5, 17}},
};
inline const Glyph LetterN = {
    {{0, 0}, {7, 0}, {17, 21}, {17, 0}, {24, 0}, {24, 36}, {17, 36}, {7, 15}, {7, 36}, {0, 36}},
};
inline const Glyph LetterT = {
    {{0, 0}, {24, 0}, {24, 7}, {15.5, 7}, {15.5, 36}, {8.5, 36}, {8.5, 7}, {0, 7}},
};
inline const Glyph LetterH = {
    {{0, 0},
     {7, 0},
     {7, 14.5},
     {17, 14.5},
     {17, 0},
     {24, 0},
     {24, 36},
     {17, 36},
     {17, 21.5},
     {7, 21.5},
     {7, 36},
     {0, 36}},
};
inline const Glyph LetterR = {
    {{0, 0},
     {18, 0},
     {24, 5},
     {24, 15},
     {19.5, 19.5},
     {24.5, 36},
     {17, 36},
     {13, 21.5},
     {7, 21.5},
     {7, 36},
     {0, 36}},
    {{7, 7}, {15.5, 7}, {17, 8.5}, {17, 12.5}, {15.5, 14.5}, {7, 14.5}},
};
inline const Glyph LetterA = {
    {{0, 36}, {8, 0}, {16, 0}, {24, 36}, {16.8, 36}, {15.3, 28.5}, {8.7, 28.5}, {7.2, 36}},
    {{10.1, 21.5}, {13.9, 21.5}, {12, 11}},
};

// The group's name, left to right.
inline const std::vector<const Glyph*> Name = {&LetterZ, &LetterY, &LetterN, &LetterT,
                                               &LetterH, &LetterR, &LetterA};

// Placement of the name in pixels: scale per unit, italic slant (units of x
// per unit of height), gap between letters, top row.
constexpr double NameScale = 1.4, NameSlant = 0.22, NameGap = 5, NameTop = 12;

// The emblem below the name: a hexagonal ring around a cut gem.
constexpr double EmblemX = 160, EmblemY = 98;
constexpr double EmblemOuterRadius = 25, EmblemInnerRadius = 19;
constexpr double GemHalfWidth = 11, GemHalfHeight = 14;
// Brightness of the gem's four facets, 0 to 1: top left, top right, bottom
// left, bottom right (lit from the upper left).
constexpr double GemFacets[4] = {0.98, 0.70, 0.42, 0.18};

// The wings beside the emblem: rows of detail colours that take their
// colours from the floor palette and shimmer as the floor moves.
constexpr int WingRows[] = {95, 98, 101};
constexpr int WingInnerGap = 34, WingLength = 104;

// Glints (small four-pointed sparkles) at these pixels.
inline const std::vector<Point> Glints = {{44, 14}, {251, 14}, {160, 73}};
