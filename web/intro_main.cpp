/*
 * Hands introMain to webMain uncalled; main returns what webMain returns.
 */
#include "intro/control/intro.h"
#include "machine/web/web.h"

int main() { return webMain(introMain); }
