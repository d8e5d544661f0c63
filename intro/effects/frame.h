#pragma once
// The first half of every pass: retrace, floor palette, scroller step.
#include "intro/effects/torus.h"

constexpr int ScrollBandTop = 126;  // rows 126 to 133

void frameUpdate(const PaletteNode* node);
