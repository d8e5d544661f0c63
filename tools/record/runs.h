#pragma once
// The keys of a recorded run, as a person would give them, scripted on the
// simulated PC after sim::reset.
#include <cstdint>

constexpr double AnswerSeconds = 2.0;  // the question shows this long before the answer

// One pass of the intro's module, in seconds: the show's length by default.
double moduleSeconds();

// intro: answer 'y' or 'n' typed after AnswerSeconds; a key ends the show
// showSeconds later, released at once or held through the closing page.
void scriptIntroKeys(char answer, double showSeconds, bool hold);

// flicplay: the seconds of loops passes of an animation of frames frames at
// speed (the header's fields); a key then ends it.
double animationSeconds(uint16_t frames, uint16_t speed, double loops);
void scriptAnimationKey(double seconds);
