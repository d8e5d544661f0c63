#pragma once
// The animation player: start-up (the checks, the file header, the load),
// then playback of keldnfo.000 until a key.
void flicplayMain();
