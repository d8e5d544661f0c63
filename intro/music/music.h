#pragma once
// The built-in music: written to a temporary file, played by the module kit.
void startMusic();
void stopMusic();
