#include "intro/effects/torus.h"
#include "intro/control/sequence.h"

int16_t wrapIndex(int16_t a) {
    if (a > 16) return int16_t(a - 16);
    if (a < 1) return int16_t(a + 16);
    return a;
}

static PaletteNode* allocateNode() {
    auto* node = static_cast<PaletteNode*>(getMem(sizeof(PaletteNode)));
    if (node == nullptr) endForLackOfMemory();
    return node;
}

// Allocates the nodes in row order and links each to its neighbours; the
// last column wraps to the first and the last row to the first.
void linkPaletteNodes() {
    PaletteNode* rowAbove = nullptr;  // column 1 of the previous row
    PaletteNode* rowStart = nullptr;
    for (int16_t r = 1; r <= 16; ++r) {
        PaletteNode* above = rowAbove;
        PaletteNode* previous = nullptr;
        for (int16_t c = 1; c <= 16; ++c) {
            PaletteNode* node = allocateNode();
            if (r == 1 && c == 1) firstNode = node;
            if (c == 1) rowStart = node;
            if (c > 1) {
                node->prevColumn = farAddress(previous);
                previous->nextColumn = farAddress(node);
            }
            if (r > 1) {
                node->prevRow = farAddress(above);
                above->nextRow = farAddress(node);
                above = nodeAt(above->nextColumn);
            }
            previous = node;
        }
        previous->nextColumn = farAddress(rowStart);
        rowStart->prevColumn = farAddress(previous);
        rowAbove = rowStart;
    }
    PaletteNode* top = firstNode;
    PaletteNode* bottom = rowStart;
    for (int16_t c = 1; c <= 16; ++c) {
        bottom->nextRow = farAddress(top);
        top->prevRow = farAddress(bottom);
        top = nodeAt(top->nextColumn);
        bottom = nodeAt(bottom->nextColumn);
    }
}

static void setEntry(PaletteNode* node, int entry, bool light) {
    const FloorColour& colour = light ? floorLightColour : floorDarkColour;
    node->colours[3 * entry] = colour.r;
    node->colours[3 * entry + 1] = colour.g;
    node->colours[3 * entry + 2] = colour.b;
}

// Fills node (r, c) so that entry 16p + q is light exactly when
// (p + r) mod 16 < 8 and (q - c) mod 16 < 8 agree. A grid of flags G[b][a]
// (b = q + 1, a = p + 1) starts each row as two halves and has both borders
// between the halves moved one place per column.
void buildPaletteTorus() {
    linkPaletteNodes();
    bool G[17][9];  // [1..16][1..8]
    PaletteNode* rowNode = firstNode;
    for (int16_t r = 1; r <= 16; ++r) {
        for (int16_t a = 1; a <= 8; ++a) {
            bool A = (a - 1 + r) % 16 < 8;
            for (int16_t b = 1; b <= 16; ++b) G[b][a] = b <= 8 ? A : !A;
        }
        PaletteNode* node = rowNode;
        for (int16_t c = 1; c <= 16; ++c) {
            for (int16_t a = 1; a <= 8; ++a) {
                G[c][a] = G[wrapIndex(int16_t(c - 1))][a];
                G[wrapIndex(int16_t(c + 8))][a] = G[wrapIndex(int16_t(c + 7))][a];
            }
            for (int16_t a = 1; a <= 8; ++a)
                for (int16_t b = 1; b <= 16; ++b) setEntry(node, 16 * (a - 1) + (b - 1), G[b][a]);
            node = nodeAt(node->nextColumn);
        }
        rowNode = nodeAt(rowNode->nextRow);
    }
}
