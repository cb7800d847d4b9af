// Runs of romsift-pack on one card take turns: each holds an exclusive lock
// on the card from reading it to replacing it. Other programs do not lock,
// so a run also checks, just before replacing the card, that it is still
// what was read (examine() and the bytes).
#pragma once

#include "io_status.h"
#include "open_file.h"

namespace romsift {

/// Locks the regular file at `path` for this run, until the process ends,
/// waiting while another run holds it; `waiting` is called once, after a
/// second of waiting. Once the lock is had, a path that names another file
/// (the run before replaced it) is locked again. On POSIX systems flock()
/// (no writable descriptor needed); on Windows LockFileEx() on a byte past
/// the end of any file, so that emulators and other readers are never kept
/// out. Something that is not a regular file, and a file system that takes
/// no lock, go unlocked: that is no failure.
IoStatus lock_file(const PathChar* path, void (*waiting)());

} // namespace romsift
