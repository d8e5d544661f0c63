#include "intro/music/music.h"

void startMusic() {}
void stopMusic() {}
