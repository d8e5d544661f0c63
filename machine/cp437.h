#pragma once
// Code page 437 to UTF-8, for showing console bytes on a terminal and for
// mapping DOS file names to host names.
extern const char* const Cp437ToUtf8[256];
