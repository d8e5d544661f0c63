#pragma once
// Code page 437 to UTF-8, for showing console bytes on a terminal and for
// mapping DOS file names to host names.
#include <cstdint>

extern const char* const Cp437ToUtf8[256];
// The byte of Unicode character c (ASCII, and the characters of bytes 80h
// to FFh); 0 for one the code page lacks.
uint8_t cp437FromUnicode(char32_t c);
// The first character of UTF-8 text (of at most three bytes; 0 for a longer one).
char32_t firstCharacter(const char* utf8);

// Where console output to a terminal is in an ANSI sequence.
enum class AnsiSequence : uint8_t { None, Escape, Csi };

// Whether a console byte goes to the terminal as it is, and not as its
// glyph: BEL, BS, TAB, LF, CR and ESC act as controls, and the bytes of an
// ANSI sequence pass unchanged (the terminal is the ANSI driver). Moves
// sequence on by the byte.
bool passesUnchanged(AnsiSequence& sequence, uint8_t byte);
