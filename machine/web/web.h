#pragma once
// Entry of a program on the web backend: runs it on the machine, once per
// page instance, and tells the page its exit code.

int webMain(void (*program)());
