#pragma once
// libpng error and warning handlers that print nothing: the tools say in
// their own one line what went wrong. An error ends libpng's call through
// the jump buffer that the caller set, as libpng's own handler does.

#include <png.h>

inline void pngQuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void pngQuietWarning(png_structp, png_const_charp) {}
