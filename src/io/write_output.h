// Writing the user's output files so that a failure never loses one: the one
// writer of romsift, romsift-pack and romsift-unpack. One implementation per
// platform (write_output_posix.cpp, write_output_windows.cpp), alike in
// what they do.
#pragma once

#include "io_status.h"
#include "open_file.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace romsift {

/// Writes `bytes` as the file at `path`, replacing what is there:
/// - A regular file, a new path, or a symbolic link (a chain of them) whose
///   final target is a regular file is written whole into a new temporary
///   file (a short name of its own) beside that file, then renamed over it:
///   the link stays a link to the same target, and a hard link to the older
///   file keeps the older bytes. The temporary file is made 0600, and only
///   then given the older file's rights: its permission bits, without
///   setuid, setgid and sticky (a new path: 0666 less the umask), its owner
///   and group, and its extended attributes that carry access rights or a
///   label (user.*, the POSIX ACLs, SELinux and SMACK labels), where the
///   file system takes them; an ACL that the folder's default gave the
///   temporary file goes. Where the older file's owner and group cannot
///   both be given (it is another user's, and this run is not root's), it
///   is written in place instead, and stays theirs.
/// - Links are followed as the kernel's protected_symlinks rule allows,
///   whatever the system's setting: in a sticky folder that everyone may
///   write, a link owned by neither the caller nor the folder's owner is
///   refused. The file replaced is the one that was opened for writing,
///   told by device and inode.
/// - A regular file its user may not write is refused, whatever its folder
///   allows. One that cannot be replaced by a rename (no temporary file can
///   be made in its folder; a bind mount; a sticky folder of another user)
///   is written in place, once its new size is reserved on the disk and the
///   file-size limit (RLIMIT_FSIZE) is seen to allow it: a full disk or the
///   limit then leaves it as it was. The signals that end a run wait until
///   the bytes are written; but SIGKILL, an I/O error, or a file system
///   that copies on write, or takes no reservation, can leave it
///   part-written. So is one in an append-only folder (chattr +a), where a
///   temporary file could be neither renamed nor removed; a new file there
///   is made under its name directly.
/// - A link whose final target does not exist is refused.
/// - Anything else (a device, a pipe, /dev/stdout, a terminal) is written in
///   place, and never renamed over or removed; never truncated on opening:
///   a regular file reached so (/proc/self/fd/N) is written in place as
///   above.
/// On any failure, and when the process is ended by a signal (see
/// cleanup.h), the temporary file is removed and the older file is as it
/// was. Prints nothing.
IoStatus write_output(const PathChar* path, std::span<const std::uint8_t> bytes);

/// Writes `bytes` as a new file at `path`, which must not exist (a link
/// counts as existing; it then fails with "file exists"): written whole
/// under a temporary name beside it, then given its name only if that name
/// is still free, so that the name never holds a part-written file. Where
/// the file system can do neither such a rename nor a hard link (FAT,
/// exFAT, some network file systems), the name is made exclusively and
/// written directly: a kill can then leave it part-written. On any
/// failure, or a signal as above, whatever it made is removed.
IoStatus write_new_file(const PathChar* path, std::span<const std::uint8_t> bytes);

/// What a path names, its links followed, for a command that must not lose
/// what is there.
struct ExistingFile {
    /// none: nothing has the name (or its folder); unknown: it could not be
    /// told, for `status`.
    enum class Kind : std::uint8_t { none, regular, other, unknown } kind = Kind::none;
    IoStatus status{};
    std::uint64_t device = 0; ///< with `file`, which file it is (a regular one)
    std::uint64_t file = 0;
    std::uint64_t size = 0;     ///< a regular one's
    std::uint64_t modified = 0; ///< a regular one's last change, in the system's own units
    /// The same file, with the same size and time of its last change.
    [[nodiscard]] bool unchanged(const ExistingFile& other) const
    {
        return same_file(other) && size == other.size && modified == other.modified;
    }
    [[nodiscard]] bool same_file(const ExistingFile& other) const
    {
        return kind == Kind::regular && other.kind == Kind::regular && device == other.device && file == other.file;
    }
};
ExistingFile examine(const PathChar* path);

/// True when something, even a dangling link, has the name `path`.
bool path_exists(const PathChar* path);

/// Removes the file at `path`: a file that this run wrote and must take
/// back.
IoStatus remove_file(const PathChar* path);

/// The folders that make_folders() made, to be removed again.
struct MadeFolders {
    std::size_t first = 0; ///< the length of the path of the first one made; 0: none
};

/// Makes the folder `path` and its missing parents, as `mkdir -p` does.
/// A link on the path is followed only as write_output() follows links
/// (else EACCES). `made` says which it made, for remove_made_folders().
IoStatus make_folders(const PathChar* path, MadeFolders& made);

/// Removes the folders make_folders() made for `path`, deepest first, as
/// far as they are empty.
void remove_made_folders(const PathChar* path, const MadeFolders& made);

} // namespace romsift
