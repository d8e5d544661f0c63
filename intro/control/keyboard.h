#pragma once
// The show's keyboard hook: every interrupt 09h still reaches the system's
// handler and is then counted into exitRequested.
#include "machine/machine.h"

extern InterruptHandler savedKeyboardVector;

void hookKeyboard(InterruptHandler handler);
void unhookKeyboard();
void keyboardHandler();
