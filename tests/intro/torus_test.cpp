// The palette torus: its links, and the colours of every node.
#include "intro/effects/torus.h"
#include "machine_fixture.h"
#include <cstring>
#include <gtest/gtest.h>
#include <set>

namespace {

// Node (r, c), 1 to 16 each, reached from firstNode as the program reaches it.
PaletteNode* node(int r, int c) {
    // The nextRow links are walked before the nextColumn ones, so node(3, 2) is two row steps and
    // then one column step from firstNode, and node(1, 1) is firstNode itself.
    PaletteNode* n = firstNode;
    for (int i = 1; i < r; ++i) n = nodeAt(n->nextRow);
    for (int i = 1; i < c; ++i) n = nodeAt(n->nextColumn);
    return n;
}

// Any colour that is neither of the two records a failure but still returns false, so the caller's
// loop goes on and treats the entry as dark.
bool isLight(const PaletteNode* n, int entry) {
    const uint8_t* rgb = n->colours + 3 * entry;
    if (rgb[0] == 53 && rgb[1] == 53 && rgb[2] == 53) return true;
    EXPECT_TRUE(rgb[0] == 5 && rgb[1] == 15 && rgb[2] == 43) << "entry " << entry;
    return false;
}

class PaletteTorus : public testing::Test {
protected:
    // Runs once before the suite's first test; the tests only read the nodes that stay in memory
    // after the run.
    static void SetUpTestSuite() {
        runOnFreshMachine([] { buildPaletteTorus(); });
    }
};

TEST_F(PaletteTorus, WrapIndexCorrectsOneStep) {
    struct Case {
        int16_t in, out;
    };
    for (Case c : {Case{0, 16}, Case{1, 1}, Case{8, 8}, Case{16, 16}, Case{17, 1}, Case{24, 8}})
        EXPECT_EQ(wrapIndex(c.in), c.out) << "wrapIndex(" << c.in << ")";
}

TEST_F(PaletteTorus, LinksFormA16By16Torus) {
    std::set<PaletteNode*> all;
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 16; ++c) {
            PaletteNode* n = node(r, c);
            all.insert(n);
            EXPECT_EQ(nodeAt(nodeAt(n->nextRow)->prevRow), n);
            EXPECT_EQ(nodeAt(nodeAt(n->nextColumn)->prevColumn), n);
            EXPECT_EQ(nodeAt(n->prevRow), node(r == 1 ? 16 : r - 1, c));
            EXPECT_EQ(nodeAt(n->prevColumn), node(r, c == 1 ? 16 : c - 1));
            // Sixteen steps along a ring of 8 or 4 would also end at the start, so the first 15
            // steps must each miss n; only a ring of exactly 16 passes.
            for (uint32_t PaletteNode::*link : {&PaletteNode::prevRow, &PaletteNode::nextRow,
                                                &PaletteNode::prevColumn, &PaletteNode::nextColumn}) {
                PaletteNode* walk = n;
                for (int i = 0; i < 16; ++i) {
                    walk = nodeAt(walk->*link);
                    if (i < 15) {
                        EXPECT_NE(walk, n);
                    }
                }
                EXPECT_EQ(walk, n) << "16 steps from (" << r << ", " << c << ")";
            }
        }
    EXPECT_EQ(all.size(), 256u);
    EXPECT_EQ(firstNode, node(1, 1));
}

// Light where (p + r) mod 16 < 8 and (q - c) mod 16 < 8 agree, for all 256 nodes.
TEST_F(PaletteTorus, EveryEntryFollowsTheCheckerboard) {
    for (int r = 1; r <= 16; ++r)
        for (int c = 1; c <= 16; ++c) {
            int light = 0;
            for (int e = 0; e < 128; ++e) {
                int p = e / 16, q = e % 16;
                // In C++ a negative left operand gives a negative remainder: q = 0, c = 1 gives
                // -1, which would pass as below 8. Adding 16 first makes it 15, so b is false; a
                // is true (0 + 1 < 8), and entry 0 of node (1, 1) is dark.
                bool a = (p + r) % 16 < 8, b = ((q - c) % 16 + 16) % 16 < 8;
                ASSERT_EQ(isLight(node(r, c), e), a == b) << "node (" << r << ", " << c << ") entry " << e;
                light += a == b;
            }
            EXPECT_EQ(light, 64);
            // The twin lies 8 rows and 8 columns away, wrapped into 1 to 16: r = 1 gives 9, r = 9
            // gives 1. The move flips both a and b, so whether they agree stays the same.
            PaletteNode* twin = node((r + 7) % 16 + 1, (c + 7) % 16 + 1);
            EXPECT_EQ(std::memcmp(node(r, c)->colours, twin->colours, 384), 0)
                << "(" << r << ", " << c << ")";
        }
}

// The first node and its right neighbour, entry by entry as a person reads them.
TEST_F(PaletteTorus, FirstNodeAndItsNeighbour) {
    for (int e = 0; e < 128; ++e) {
        int p = e / 16, q = e % 16;
        // For r = 1, p + r stays below 8 until p = 7, so the last row of 16 entries has light and
        // dark exchanged. The neighbour's band starts one entry later because c is one more.
        bool firstLight = (q >= 1 && q <= 8) != (p == 7);
        bool secondLight = (q >= 2 && q <= 9) != (p == 7);
        EXPECT_EQ(isLight(node(1, 1), e), firstLight) << "entry " << e;
        EXPECT_EQ(isLight(node(1, 2), e), secondLight) << "entry " << e;
    }
}

}  // namespace
