// Removing a half-written file when the process is ended from outside: by a
// signal on POSIX systems, by a console event (Ctrl+C, Ctrl+Break, the
// console closed) on Windows. The writer arms it for each file it makes and
// disarms it once the file is whole under its final name, or removed.
#pragma once

#include "open_file.h"

namespace romsift::cleanup {

#if defined(_WIN32)
/// From now until disarm(), an interruption removes the file at `path`.
void arm(const wchar_t* path);
#else
/// The signals that remove the armed file and then end the process as they
/// would have: every one a program can catch whose default is to end it
/// (HUP, INT, QUIT, ILL, TRAP, ABRT, BUS, FPE, USR1, SEGV, USR2, PIPE, ALRM,
/// TERM, STKFLT, XCPU, XFSZ, VTALRM, PROF, IO, PWR, SYS, and every
/// real-time signal, SIGRTMIN to SIGRTMAX as the C library numbers them).
/// A signal the process was started with ignored (nohup) stays ignored.
///
/// Blocks the cleanup signals (installing their handler, the first time),
/// so that a file can be made and armed with no signal in between, or a
/// file written in place is old or new and never part of each.
void hold();
/// Lets them through again, as they were before hold().
void release();
/// From now until disarm(), a cleanup signal removes `name` in the folder
/// open as `folder`. Call between hold() and release().
void arm(int folder, const char* name);
#endif

/// Nothing to remove any more.
void disarm();

} // namespace romsift::cleanup
