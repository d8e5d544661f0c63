#pragma once
// How every backend and tool scales a frame (320 x 200 or 720 x 400) onto a
// screen of today, in two steps:
//   1. each axis by a whole number, nearest neighbour: the smallest multiple
//      of the frame at least as large as its place (never less than 1), so
//      that the VGA's pixels stay sharp;
//   2. linear filtering down to the place: a 4:3 box, the monitor's shape,
//      which either mode fills (mode 13h's pixels are tall, text mode's wide).
// Rounding the whole number up, not down, makes step 2 a reduction by less
// than 2, where each dot blends at most the two nearest of step 1, and those
// are the same pixel except where two meet: edges stay one dot soft at most.

// A place on the screen: its top left corner and its size.
struct ScreenBox {
    int x, y, width, height;
};

// The largest 4:3 box in width x height, in the middle (the letterbox).
inline ScreenBox fourByThreeBox(int width, int height) {
    ScreenBox box{};
    if (width * 3 > height * 4) {
        box.height = height;
        box.width = height * 4 / 3;
    } else {
        box.width = width;
        box.height = width * 3 / 4;
    }
    box.x = (width - box.width) / 2;
    box.y = (height - box.height) / 2;
    return box;
}

// Step 1 for one axis: the whole number that takes frame dots to at least
// place dots.
inline int wholeNumberScale(int frame, int place) { return place <= frame ? 1 : (place + frame - 1) / frame; }
