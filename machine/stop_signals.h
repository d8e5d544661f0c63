#pragma once
// Ending a process on a signal from outside it, shared by the host backend
// (machine/host/stop.cpp) and the tools that write files (record,
// fli_encode, fli2png). On POSIX systems (stop_signals_posix.cpp) the stop
// signals are every signal whose default action ends the process, apart
// from the crashes and SIGPIPE: blocked in every thread and read by one
// thread, so that no call of the program or of a library is interrupted by
// them. A signal ignored at start (nohup, a shell's background job) is left
// ignored. On Windows (stop_signals_windows.cpp) they are the console's
// control events: Ctrl+C (SIGINT), Ctrl+Break (SIGBREAK) and the console's
// closing, a log-off or a shutdown (SIGTERM); a Ctrl+C that the process was
// started to ignore stays ignored, as Windows has it.
//
// A tool calls stopOnSignals() first thing: the first signal is recorded
// (pendingStopSignal()), for the tool to notice at its next step and end through
// its clean-up (endByStopSignal()). A second signal, or a tool still there
// a few seconds after the first, is ended at once by the watching thread,
// which removes the files the tool named for it first.
#include <string>

// How long a process may take to end after the first signal.
constexpr long long StopGraceNs = 3'000'000'000;

// ---- The signals, for a watching thread (the host's and the tools') ----
// Catches the stop signals from here on, in this thread and the threads it
// makes (call it before any other thread starts); false if it cannot.
bool catchStopSignals();
// The next stop signal caught or forwarded, 0 if none came within
// timeoutMs (-1: no limit). One thread reads them.
int nextStopSignal(int timeoutMs);
// Hands signal to nextStopSignal as if it had been caught; false if it
// could not. Async-signal-safe.
bool forwardStopSignal(int signal);
// Ends the process as signal does by default: on POSIX systems its default
// action (a core where it makes one), on Windows the exit code of a console
// program ended by Ctrl+C (STATUS_CONTROL_C_EXIT). Async-signal-safe.
[[noreturn]] void endAsSignalDoes(int signal);

// ---- For the tools ----
// Starts the watching thread; a write past a file-size limit fails (EFBIG)
// instead of ending the process. lastWords, if given, runs before the
// process ends by a signal, on whichever thread ends it (the progress line's end).
void stopOnSignals(void (*lastWords)() = nullptr);
// The first stop signal that arrived, 0 if none; any thread.
int pendingStopSignal();
// A file or folder (removed with all it holds) that is not to outlive an end
// by a signal; and one that may stay after all (renamed into place).
void removeOnStop(const std::string& path);
void keepOnStop(const std::string& path);
// Removes what removeOnStop named and ends the process as pendingStopSignal() does.
[[noreturn]] void endByStopSignal();

// ---- POSIX systems only ----
// Whether signal was ignored when the process started.
bool ignoredAtStart(int signal);
