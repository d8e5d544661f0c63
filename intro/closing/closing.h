#pragma once
// The coloured text page written after the show.
#include <cstdint>

void showClosingScreen();

// ESC [ colour ; attribute m, in one write. A failed write ends the program
// with a run-time error located at the statement's number on the page.
void setTextColour(uint8_t colour, uint8_t attribute);

// Waits 55 BIOS ticks, or less while port 60h holds a make code.
void waitTicksOrKey();
