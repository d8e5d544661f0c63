#pragma once
// Ending a process on a signal from outside it, shared by the host backend
// (machine/host/stop.cpp) and the tools that write files (record,
// fli_encode, fli2png). The stop signals are every signal whose default
// action ends the process, apart from the crashes and SIGPIPE: blocked in
// every thread and read by one thread, so that no call of the program or of
// a library is interrupted by them. A signal ignored at start (nohup, a
// shell's background job) is left ignored.
//
// A tool calls stopOnSignals() first thing: the first signal is recorded
// (pendingStopSignal()), for the tool to notice at its next step and end through
// its clean-up (endByStopSignal()). A second signal, or a tool still there
// a few seconds after the first, is ended at once by the watching thread,
// which removes the files the tool named for it first.
#include <string>

// How long a process may take to end after the first signal.
constexpr long long StopGraceNs = 3'000'000'000;

// Whether signal was ignored when the process started.
bool ignoredAtStart(int signal);
// Blocks the stop signals not ignored at start in this thread and the
// threads it makes from here on; returns a signalfd that reads them (-1 on
// failure).
int blockStopSignals();
// Ends the process as signal does by default (a core where it makes one);
// async-signal-safe.
[[noreturn]] void endAsSignalDoes(int signal);

// ---- For the tools ----
// Starts the watching thread. lastWords, if given, runs before the process
// ends by a signal, on whichever thread ends it (the progress line's end).
void stopOnSignals(void (*lastWords)() = nullptr);
// The first stop signal that arrived, 0 if none; any thread.
int pendingStopSignal();
// A file or folder (removed with all it holds) that is not to outlive an end
// by a signal; and one that may stay after all (renamed into place).
void removeOnStop(const std::string& path);
void keepOnStop(const std::string& path);
// Removes what removeOnStop named and ends the process as pendingStopSignal() does.
[[noreturn]] void endByStopSignal();
