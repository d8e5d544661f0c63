/*
 * Hands flicplayMain to hostMain, whose return value becomes the process's exit status.
 */
#include "flicplay/startup.h"
#include "machine/host/host.h"

int main(int argc, char** argv) { return hostMain(argc, argv, flicplayMain, "flicplay"); }
