// Writing the user's output files on POSIX systems; see write_output.h for
// what each case does.
#include "cleanup.h"
#include "output_target.h"
#include "write_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

namespace romsift {
namespace {

using Path = std::array<char, PATH_CAPACITY>;

IoStatus from_errno()
{
    return IoStatus{errno != 0 ? errno : EIO};
}

// A new file's mode: 0666 less the umask.
mode_t new_file_mode()
{
    const mode_t mask = umask(0);
    (void)umask(mask);
    return 0666U & ~mask;
}

bool copy_path(std::string_view from, Path& to)
{
    if (from.size() >= to.size()) {
        return false;
    }
    std::copy(from.begin(), from.end(), to.begin());
    to[from.size()] = 0;
    return true;
}

/// A path cut into its folder (opened) and its last name.
struct Place {
    int folder = -1;
    const char* name = nullptr; ///< within the path it was cut from
};

// The folder of `path`, as a path of its own: "." for a bare name, "/" for
// a name at the root.
void folder_of(const char* path, Path& folder)
{
    const std::size_t name_at = last_name_at(path);
    if (name_at == 0) {
        folder = {'.', 0};
    } else {
        (void)copy_path(name_at == 1 ? std::string_view("/") : std::string_view(path, name_at - 1), folder);
    }
}

IoStatus open_place(const char* path, Place& place)
{
    Path folder{};
    folder_of(path, folder);
    place.name = path + last_name_at(path);
    if (*place.name == 0) {
        return IoStatus{EISDIR}; // "folder/"
    }
#if defined(O_PATH)
    constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    place.folder = open(folder.data(), folder_flags);
    return place.folder < 0 ? from_errno() : IO_OK;
}

// The procfs device: its links (/proc/self/fd/1, where /dev/stdout leads)
// name open files, not paths to write beside.
bool in_procfs(const struct stat& link)
{
    struct stat proc {};
    return lstat("/proc/self", &proc) == 0 && proc.st_dev == link.st_dev;
}

// The kernel's protected_symlinks rule: in a sticky folder that everyone may
// write, only a link of the caller's own or of the folder's owner is
// followed. Else a link planted there by another user could aim a run of
// root's at any file.
bool link_may_be_followed(const char* link_path, const struct stat& link)
{
    Path folder{};
    folder_of(link_path, folder);
    struct stat status {};
    if (stat(folder.data(), &status) != 0) {
        return false;
    }
    const bool open_sticky = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
    return !open_sticky || link.st_uid == geteuid() || link.st_uid == status.st_uid;
}

// Follows `path` through its symbolic links to the file it names, into
// `target`, with that file's status.
IoStatus resolve(const char* path, Path& target, Target& kind, struct stat& status)
{
    if (!copy_path(path, target)) {
        return IoStatus{ENAMETOOLONG};
    }
    for (int hops = 0; hops < 40; ++hops) { // as the kernel's own limit on links followed
        if (lstat(target.data(), &status) != 0) {
            if (errno == ENOENT && hops == 0) {
                kind = Target::missing;
                return IO_OK;
            }
            return from_errno(); // a link to nothing is refused: ENOENT
        }
        if (S_ISREG(status.st_mode)) {
            kind = Target::regular;
            return IO_OK;
        }
        if (!S_ISLNK(status.st_mode) || in_procfs(status)) {
            kind = Target::stream;
            return IO_OK;
        }
        if (!link_may_be_followed(target.data(), status)) {
            return IoStatus{EACCES}; // as the kernel says it
        }
        Path link{};
        const ssize_t length = readlink(target.data(), link.data(), link.size() - 1);
        if (length <= 0) {
            return from_errno();
        }
        const std::string_view link_text(link.data(), static_cast<std::size_t>(length));
        if (link_text.front() == '/') {
            (void)copy_path(link_text, target);
            continue;
        }
        // Relative to the folder that holds the link.
        const std::size_t folder_length = last_name_at(target.data());
        if (folder_length + link_text.size() >= target.size()) {
            return IoStatus{ENAMETOOLONG};
        }
        std::copy(link_text.begin(), link_text.end(), target.begin() + static_cast<std::ptrdiff_t>(folder_length));
        target[folder_length + link_text.size()] = 0;
    }
    return IoStatus{ELOOP};
}

bool write_all(int descriptor, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            if (written == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Writes, makes durable and closes; fails unless every byte reached the
// file: a full disk may fail a write, or only the sync or the close.
IoStatus write_sync_close(int descriptor, std::span<const std::uint8_t> bytes)
{
    IoStatus status = write_all(descriptor, bytes) && fsync(descriptor) == 0 ? IO_OK : from_errno();
    if (close(descriptor) != 0 && status.ok()) {
        status = from_errno();
    }
    return status;
}

IoStatus write_in_place(int descriptor, std::span<const std::uint8_t> bytes);

IoStatus write_stream(const char* path, std::span<const std::uint8_t> bytes)
{
    // Never truncated on opening: a regular file reached this way
    // (/proc/self/fd/N, /dev/stdout opened on a file) is written in place,
    // its limits checked first.
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return from_errno();
    }
    struct stat status_of_file {};
    if (fstat(descriptor, &status_of_file) == 0 && S_ISREG(status_of_file.st_mode)) {
        return write_in_place(descriptor, bytes);
    }
    // A pipe or a terminal takes no fsync: only the write and the close count.
    IoStatus status = write_all(descriptor, bytes) ? IO_OK : from_errno();
    if (close(descriptor) != 0 && status.ok()) {
        status = from_errno();
    }
    return status;
}

// A temporary file's name: short, so that it fits beside a name of any
// length, and hard to guess.
void choose_temporary_name(std::array<char, 24>& name, unsigned attempt)
{
    static unsigned long long seed = 0;
    if (seed == 0) {
        timespec now{};
        (void)clock_gettime(CLOCK_REALTIME, &now);
        seed = static_cast<unsigned long long>(now.tv_nsec) ^ static_cast<unsigned long long>(now.tv_sec) << 20U
               ^ static_cast<unsigned long long>(getpid()) << 40U;
    }
    seed = seed * 6'364'136'223'846'793'005ULL + 1'442'695'040'888'963'407ULL + attempt;
    constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::array<char, 9> random{};
    unsigned long long bits = seed >> 16U;
    for (std::size_t i = 0; i + 1 < random.size(); ++i) {
        random.at(i) = letters[static_cast<std::size_t>(bits % letters.size())];
        bits /= letters.size();
    }
    (void)std::snprintf(name.data(), name.size(), ".romsift-%s", random.data());
}

// Makes a new temporary file in `folder` with `mode`, armed for cleanup
// before any signal can come between. One that replaces an older file is
// made 0600 (an ACL the folder's default gives it masked to nothing), so
// that nobody the older file keeps out can open it before it has its rights.
int make_temporary(int folder, std::array<char, 24>& name, mode_t mode, IoStatus& status)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        choose_temporary_name(name, attempt);
        cleanup::hold();
        const int descriptor = openat(folder, name.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
        const int error = errno;
        if (descriptor >= 0) {
            cleanup::arm(folder, name.data()); // only once the file is ours
        }
        cleanup::release();
        if (descriptor >= 0) {
            return descriptor;
        }
        if (error != EEXIST) {
            status = IoStatus{error};
            return -1;
        }
    }
    status = IoStatus{EEXIST};
    return -1;
}

void remove_temporary(int folder, const std::array<char, 24>& name)
{
    (void)unlinkat(folder, name.data(), 0);
    cleanup::disarm();
}

#if defined(__linux__)
// Whether an extended attribute carries access rights or a label that the
// replaced file had: never capabilities, integrity data or trusted.*.
bool attribute_to_keep(std::string_view name)
{
    return name.substr(0, 5) == "user." || name == "system.posix_acl_access" || name == "system.posix_acl_default"
           || name == "security.selinux" || name == "security.SMACK64";
}

// Copies those of `from`'s extended attributes to `to`; a file system that
// takes none, or refuses one, is no failure.
void copy_attributes(int from, int to)
{
    static std::array<char, 65'536> names;
    static std::array<char, 65'536> value;
    const ssize_t length = flistxattr(from, names.data(), names.size());
    for (ssize_t at = 0; at < length;) {
        const char* name = names.data() + at;
        const std::size_t name_length = std::strlen(name);
        at += static_cast<ssize_t>(name_length) + 1;
        if (!attribute_to_keep({name, name_length})) {
            continue;
        }
        const ssize_t size = fgetxattr(from, name, value.data(), value.size());
        if (size >= 0) {
            (void)fsetxattr(to, name, value.data(), static_cast<std::size_t>(size), 0);
        }
    }
}
#endif

// Gives the temporary file the mode, owner and attributes the output should
// have: a new output's mode is 0666 less the umask (or as the folder's
// default ACL gives it); a replacing one's are the older file's. False in
// `owner_kept` where the older file's owner and group cannot both be given:
// the file would change hands. A mode that cannot be set fails the write.
IoStatus take_over_attributes(int descriptor, int older_descriptor, const struct stat* older, bool& owner_kept)
{
    owner_kept = true;
    if (older == nullptr) {
        return fchmod(descriptor, new_file_mode()) == 0 ? IO_OK : from_errno();
    }
    if ((older->st_uid != geteuid() || older->st_gid != getegid())
        && fchown(descriptor, older->st_uid, older->st_gid) != 0) {
        owner_kept = false;
        return IO_OK;
    }
#if defined(__linux__)
    // The older file's ACL and labels, and none the folder's default gave
    // the temporary file: first, since setting an ACL sets the mode, then
    // the mode, which sets the ACL's mask to the older file's group bits.
    (void)fremovexattr(descriptor, "system.posix_acl_access");
    copy_attributes(older_descriptor, descriptor);
#else
    (void)older_descriptor;
#endif
    return fchmod(descriptor, older->st_mode & 0777U) == 0 ? IO_OK : from_errno(); // without setuid, setgid and sticky
}

// Overwrites an open file from its start and cuts it to the new length, once
// the disk has room for it and the file-size limit allows it: the checks
// fail where the writes would, before anything is touched. The signals that
// end a run wait until it is done, so that the file is old or new, never
// part of each (SIGKILL and an I/O error aside).
IoStatus write_in_place(int descriptor, std::span<const std::uint8_t> bytes)
{
    IoStatus status = IO_OK;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && bytes.size() > limit.rlim_cur) {
        status = IoStatus{EFBIG};
    }
#if defined(__linux__)
    // FALLOC_FL_KEEP_SIZE: the file's size and bytes stay as they are.
    // (posix_fallocate would write zeros over it where this is not supported.)
    if (status.ok() && fallocate(descriptor, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        status = from_errno();
    }
#endif
    if (status.ok()) {
        cleanup::hold();
        if (!(write_all(descriptor, bytes) && ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0
              && fsync(descriptor) == 0)) {
            status = from_errno();
        }
        cleanup::release();
    }
    if (close(descriptor) != 0 && status.ok()) {
        status = from_errno();
    }
    return status;
}

// Whether `folder` is append-only (chattr +a): a file made there could be
// neither renamed nor removed again.
bool append_only(int folder)
{
#if defined(__linux__) && defined(FS_IOC_GETFLAGS)
    const int opened = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (opened < 0) {
        return false;
    }
    int flags = 0;
    const bool append = ioctl(opened, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_APPEND_FL) != 0;
    (void)close(opened);
    return append;
#else
    (void)folder;
    return false;
#endif
}

// Makes the new file `name` in `folder` exclusively, and writes it
// directly: where no temporary file can be renamed into place. A kill can
// then leave it part-written.
IoStatus write_directly(int folder, const char* name, std::span<const std::uint8_t> bytes, mode_t mode)
{
    cleanup::hold();
    const int descriptor = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    IoStatus status = descriptor >= 0 ? IO_OK : from_errno();
    if (descriptor >= 0) {
        cleanup::arm(folder, name);
    }
    cleanup::release();
    if (descriptor >= 0) {
        status = write_sync_close(descriptor, bytes);
        if (!status.ok()) {
            (void)unlinkat(folder, name, 0);
        }
        cleanup::disarm();
    }
    return status;
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The regular file or new path `place.name` in `place.folder` replaced by
// `bytes`; `in_place` is the older file opened for writing (-1 for a new path).
IoStatus replace(const Place& place, int in_place, const struct stat& older, std::span<const std::uint8_t> bytes)
{
    if (append_only(place.folder)) {
        if (in_place >= 0) {
            return write_in_place(in_place, bytes);
        }
        return write_directly(place.folder, place.name, bytes, 0666);
    }
    std::array<char, 24> temporary_name{};
    IoStatus status = IO_OK;
    const int temporary = make_temporary(place.folder, temporary_name, in_place >= 0 ? 0600 : 0666, status);
    if (temporary < 0) {
        // No file can be made in the folder: the older file, written in place, is the only way left.
        const bool folder_closed = status.error == EACCES || status.error == EPERM || status.error == EROFS;
        if (in_place >= 0 && folder_closed) {
            return write_in_place(in_place, bytes);
        }
        return status;
    }
    bool owner_kept = true;
    status = take_over_attributes(temporary, in_place, in_place >= 0 ? &older : nullptr, owner_kept);
    if (!owner_kept) {
        // The older file is another user's or group's, and this run cannot
        // give a new file both: written in place, it stays theirs.
        (void)close(temporary);
        remove_temporary(place.folder, temporary_name);
        return write_in_place(in_place, bytes);
    }
    if (status.ok()) {
        status = write_sync_close(temporary, bytes);
    } else {
        (void)close(temporary);
    }
    if (status.ok() && in_place >= 0) {
        // The name must still hold the file that was opened.
        struct stat now {};
        if (fstatat(place.folder, place.name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, older)) {
            status = IoStatus{EAGAIN};
        }
    }
    if (status.ok() && renameat(place.folder, temporary_name.data(), place.folder, place.name) != 0) {
        status = from_errno();
        // A bind-mounted file, a sticky folder of another user, another file
        // system: no rename can replace it, but its user may write it.
        if (in_place >= 0 && (status.error == EBUSY || status.error == EPERM || status.error == EXDEV)) {
            remove_temporary(place.folder, temporary_name);
            return write_in_place(in_place, bytes);
        }
    }
    if (!status.ok()) {
        remove_temporary(place.folder, temporary_name);
    } else {
        cleanup::disarm();
    }
    if (in_place >= 0) {
        (void)close(in_place);
    }
    return status;
}

} // namespace

IoStatus write_output(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    static Path target;
    Target kind = Target::missing;
    struct stat resolved {};
    if (const IoStatus status = resolve(path, target, kind, resolved); !status.ok()) {
        return status;
    }
    if (kind == Target::stream) {
        return write_stream(path, bytes);
    }
    Place place;
    if (const IoStatus status = open_place(target.data(), place); !status.ok()) {
        return status;
    }
    // Whether its user may write it, as the kernel judges (modes, ACLs, a
    // read-only file system), whatever the folder allows; and that it is
    // the file that the links led to.
    struct stat older {};
    int in_place = -1;
    IoStatus status = IO_OK;
    if (kind == Target::regular) {
        in_place = openat(place.folder, place.name, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
        if (in_place < 0 || fstat(in_place, &older) != 0) {
            status = from_errno();
        } else if (!S_ISREG(older.st_mode) || !same_file(older, resolved)) {
            status = IoStatus{EAGAIN}; // swapped while the links were followed
        }
    }
    if (status.ok()) {
        status = replace(place, in_place, older, bytes); // closes in_place
    } else if (in_place >= 0) {
        (void)close(in_place);
    }
    (void)close(place.folder);
    return status;
}

IoStatus write_new_file(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    Place place;
    if (const IoStatus status = open_place(path, place); !status.ok()) {
        return status;
    }
    if (append_only(place.folder)) {
        const IoStatus status = write_directly(place.folder, place.name, bytes, 0666);
        (void)close(place.folder);
        return status;
    }
    std::array<char, 24> temporary_name{};
    IoStatus status = IO_OK;
    int temporary = make_temporary(place.folder, temporary_name, 0666, status);
    if (temporary >= 0) {
        status = write_sync_close(temporary, bytes);
    }
    bool named = false;
    if (temporary >= 0 && status.ok()) {
        // The name appears whole, and only if it is free.
#if defined(RENAME_NOREPLACE)
        named = renameat2(place.folder, temporary_name.data(), place.folder, place.name, RENAME_NOREPLACE) == 0;
        status = named ? IO_OK : from_errno();
        const bool no_such_rename = !named && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP);
#else
        const bool no_such_rename = true;
#endif
        if (no_such_rename) {
            named = linkat(place.folder, temporary_name.data(), place.folder, place.name, 0) == 0;
            status = named ? IO_OK : from_errno();
        }
        remove_temporary(place.folder, temporary_name); // the link made, or the rename failed
        if (!named && (status.error == EPERM || status.error == EOPNOTSUPP || status.error == ENOSYS)) {
            // No hard links either (FAT, exFAT): the name made exclusively, and written directly.
            status = write_directly(place.folder, place.name, bytes, 0666);
        }
    } else if (temporary >= 0) {
        remove_temporary(place.folder, temporary_name);
    }
    (void)close(place.folder);
    return status;
}

ExistingFile examine(const PathChar* path)
{
    struct stat status {};
    if (stat(path, &status) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return ExistingFile{.kind = ExistingFile::Kind::unknown, .status = IoStatus{errno}};
    }
    return ExistingFile{.kind = S_ISREG(status.st_mode) ? ExistingFile::Kind::regular : ExistingFile::Kind::other,
                        .status = IO_OK,
                        .device = static_cast<std::uint64_t>(status.st_dev),
                        .file = static_cast<std::uint64_t>(status.st_ino),
                        .size = static_cast<std::uint64_t>(status.st_size),
                        .modified = static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000U
                                    + static_cast<std::uint64_t>(status.st_mtim.tv_nsec)};
}

bool path_exists(const PathChar* path)
{
    struct stat status {};
    return lstat(path, &status) == 0;
}

IoStatus remove_file(const PathChar* path)
{
    return unlink(path) == 0 ? IO_OK : IoStatus{errno};
}

IoStatus make_folders(const PathChar* path, MadeFolders& made)
{
    made = {};
    Path folder{};
    if (!copy_path(path, folder)) {
        return IoStatus{ENAMETOOLONG};
    }
    const std::size_t length = std::strlen(folder.data());
    // Each parent in turn, then the folder itself: at each "/" after a name,
    // and at the end.
    for (std::size_t end = 1; end <= length; ++end) {
        if (!folder_ends_at(folder.data(), end, length)) {
            continue;
        }
        const char kept = folder[end];
        folder[end] = 0;
        // A link on the way is followed only as the outputs' links are.
        struct stat link {};
        if (lstat(folder.data(), &link) == 0 && S_ISLNK(link.st_mode) && !link_may_be_followed(folder.data(), link)) {
            remove_made_folders(path, made);
            return IoStatus{EACCES};
        }
        if (mkdir(folder.data(), 0777) == 0) {
            if (made.first == 0) {
                made.first = end;
            }
        } else {
            const int error = errno;
            struct stat status {};
            if (error != EEXIST || stat(folder.data(), &status) != 0 || !S_ISDIR(status.st_mode)) {
                const IoStatus why{error == EEXIST ? ENOTDIR : error};
                remove_made_folders(path, made);
                return why;
            }
        }
        folder[end] = kept;
    }
    return IO_OK;
}

void remove_made_folders(const PathChar* path, const MadeFolders& made)
{
    if (made.first == 0) {
        return;
    }
    Path folder{};
    if (!copy_path(path, folder)) {
        return;
    }
    // The same places as make_folders() tried, deepest first.
    const std::size_t length = std::strlen(folder.data());
    for (std::size_t end = length; end >= made.first; --end) {
        if (!folder_ends_at(folder.data(), end, length)) {
            continue;
        }
        folder[end] = 0;
        (void)rmdir(folder.data());
    }
}

} // namespace romsift
