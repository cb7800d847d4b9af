// Writing the user's output files so that a failure never loses one: the one
// writer of romsift, romsift-pack and romsift-unpack.
#pragma once

#include "open_file.h"

#include <cstdint>
#include <span>

namespace romsift {

/// Writes `bytes` as the file at `path`, replacing what is there:
/// - A regular file, a new path, or a symbolic link (a chain of them) whose
///   final target is a regular file is written whole into a new temporary
///   file beside that file, then renamed over it: the link stays a link to
///   the same target, and a hard link to the older file keeps the older
///   bytes. The new file gets the older file's permission bits, without
///   setuid, setgid and sticky (a new path: 0666 less the umask), and its
///   owner and group where the system allows it.
/// - A regular file its user may not write is refused, whatever its folder
///   allows. One in a folder where no temporary file can be made is written
///   in place, the only way left: a failure then leaves it part-written.
/// - A link whose final target does not exist is refused.
/// - Anything else (a device, a pipe, /dev/stdout, a terminal) is written in
///   place, and never renamed over or removed.
/// On any failure, and when the process is ended by SIGINT, SIGTERM, SIGHUP,
/// SIGPIPE or SIGXFSZ (a file-size limit), the temporary file is removed and
/// the older file is as it was. False on any failure. Prints nothing.
bool write_output(const PathChar* path, std::span<const std::uint8_t> bytes);

/// Writes `bytes` as a new file at `path`, which must not exist (a link
/// counts as existing): never replaces anything. On any failure, or a
/// signal as above, the part-written file is removed. False on any failure.
bool write_new_file(const PathChar* path, std::span<const std::uint8_t> bytes);

/// True when something, even a dangling link, has the name `path`.
bool path_exists(const PathChar* path);

/// Makes the folder `path` when it is missing (not its parents); true when
/// it is a folder afterwards.
bool make_folder(const PathChar* path);

} // namespace romsift
