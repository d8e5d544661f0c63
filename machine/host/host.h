#pragma once
// Entry of a program on the real backend: the SDL main thread owns the
// window and the terminal; the program runs on a second thread (the CPU).
// Returns the program's exit code. title names the program in the window.
int hostMain(int argc, char** argv, void (*program)(), const char* title);
