/*
 * Hands flicplayMain to webMain, whose result becomes the exit status.
 */
#include "flicplay/startup.h"
#include "machine/web/web.h"

int main() { return webMain(flicplayMain); }
