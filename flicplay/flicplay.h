#pragma once
// The animation player: plays keldnfo.000 until a key.
void flicplayMain();
