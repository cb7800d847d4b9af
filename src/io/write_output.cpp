// Writing the user's output files; see write_output.h for what each case
// does. The POSIX and the Windows halves behave alike.
#include "write_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <cwchar>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace romsift {
namespace {

/// What an output path names, once its links are followed.
enum class Target : std::uint8_t {
    regular,   ///< an existing regular file: replaced by a rename
    missing,   ///< nothing: a new file
    stream,    ///< anything else: written in place
    refused,   ///< a link to nothing, or a path that cannot be looked at
};

#if defined(_WIN32)

// ---- Windows ----

using WidePath = std::array<wchar_t, 32'768>; // the longest path Windows takes

// The file a failed or interrupted write must remove. The console's control
// handler runs on a thread of its own: it only reads these.
WidePath cleanup_path;
volatile LONG cleanup_armed = 0;

BOOL WINAPI remove_on_interrupt(DWORD /*event*/)
{
    if (cleanup_armed != 0) {
        (void)DeleteFileW(cleanup_path.data());
    }
    return FALSE; // and let the process end as it would
}

void arm_cleanup(const wchar_t* path)
{
    static bool installed = false;
    if (!installed) {
        installed = SetConsoleCtrlHandler(remove_on_interrupt, TRUE) != 0;
    }
    (void)wcsncpy(cleanup_path.data(), path, cleanup_path.size() - 1);
    InterlockedExchange(&cleanup_armed, 1);
}

void disarm_cleanup()
{
    InterlockedExchange(&cleanup_armed, 0);
}

bool write_handle(HANDLE file, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30U));
        DWORD written = 0;
        if (WriteFile(file, bytes.data() + done, chunk, &written, nullptr) == 0 || written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

// Writes and closes; true only when every byte reached the disk.
bool write_and_close(HANDLE file, std::span<const std::uint8_t> bytes, bool truncate_after)
{
    bool written = write_handle(file, bytes);
    written = written && (!truncate_after || SetEndOfFile(file) != 0);
    written = written && FlushFileBuffers(file) != 0;
    return CloseHandle(file) != 0 && written;
}

bool write_stream(const wchar_t* path, std::span<const std::uint8_t> bytes)
{
    std::FILE* file = _wfopen(path, L"wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

Target resolve(const wchar_t* path, WidePath& target)
{
    // Opening follows every link and junction to the file it ends at.
    const HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return Target::refused;
        }
        const DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return Target::refused; // a link to nothing
        }
        return wcslen(path) < target.size() && wcscpy(target.data(), path) != nullptr ? Target::missing : Target::refused;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    Target kind = Target::stream;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) != 0
        && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const DWORD length = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        kind = length > 0 && length < target.size() ? Target::regular : Target::refused;
        if (kind == Target::regular && (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            kind = Target::refused; // as the C library and copy refuse it
        }
    }
    (void)CloseHandle(file);
    return kind;
}

// A new file beside `target`, made exclusively: `target`.PID-N.tmp.
HANDLE make_temporary(const wchar_t* target, WidePath& temporary, DWORD& error)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const int length = std::swprintf(temporary.data(), temporary.size(), L"%ls.%lu-%u.tmp", target,
                                         GetCurrentProcessId(), attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= temporary.size() - 1) {
            error = ERROR_FILENAME_EXCED_RANGE;
            return INVALID_HANDLE_VALUE;
        }
        // Armed only once the file is ours: a name taken already is another's.
        const HANDLE file = CreateFileW(temporary.data(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            arm_cleanup(temporary.data());
            return file;
        }
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
            return INVALID_HANDLE_VALUE;
        }
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

bool write_output(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    static WidePath target;
    static WidePath temporary;
    const Target kind = resolve(path, target);
    if (kind == Target::refused) {
        return false;
    }
    if (kind == Target::stream) {
        return write_stream(path, bytes);
    }
    HANDLE in_place = INVALID_HANDLE_VALUE;
    if (kind == Target::regular) {
        // Whether its user may write it, whatever the folder allows.
        in_place = CreateFileW(target.data(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (in_place == INVALID_HANDLE_VALUE) {
            return false;
        }
    }
    DWORD error = 0;
    const HANDLE file = make_temporary(target.data(), temporary, error);
    if (file == INVALID_HANDLE_VALUE) {
        if (in_place != INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
            return write_and_close(in_place, bytes, true); // the folder takes no new file
        }
        if (in_place != INVALID_HANDLE_VALUE) {
            (void)CloseHandle(in_place);
        }
        return false;
    }
    if (in_place != INVALID_HANDLE_VALUE) {
        (void)CloseHandle(in_place);
    }
    // ReplaceFileW gives the new file the older one's attributes and security.
    const bool done = write_and_close(file, bytes, false)
                      && (kind == Target::regular
                              ? ReplaceFileW(target.data(), temporary.data(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                             nullptr, nullptr) != 0
                              : MoveFileExW(temporary.data(), target.data(), MOVEFILE_WRITE_THROUGH) != 0);
    if (!done) {
        (void)DeleteFileW(temporary.data());
    }
    disarm_cleanup();
    return done;
}

bool write_new_file(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    arm_cleanup(path);
    const bool done = write_and_close(file, bytes, false);
    if (!done) {
        (void)DeleteFileW(path);
    }
    disarm_cleanup();
    return done;
}

bool path_exists(const PathChar* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

bool make_folder(const PathChar* path)
{
    (void)CreateDirectoryW(path, nullptr);
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

#else

// ---- POSIX ----

constexpr std::size_t PATH_CAPACITY = 4'096; // PATH_MAX on Linux
using Path = std::array<char, PATH_CAPACITY>;

// The file a failed or interrupted write must remove, for the signal
// handler: set and cleared only while the signals are blocked.
Path cleanup_path;
volatile std::sig_atomic_t cleanup_armed = 0;

constexpr std::array CLEANUP_SIGNALS{SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// Async-signal-safe: unlink, sigaction and raise only.
extern "C" void remove_and_end(int signal_number)
{
    if (cleanup_armed != 0) {
        (void)unlink(cleanup_path.data());
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    (void)sigaction(signal_number, &default_action, nullptr);
    (void)raise(signal_number); // ends the process as the signal would have, once the handler returns
}

// Blocks the cleanup signals, first installing their handler (once, and not
// over a signal the process was told to ignore); returns the mask to restore.
// (Plain calls, not an object whose destructor restores it: C calls that may
// be cancelled count as throwing, and a destructor then costs the tool the
// C++ runtime's exception support.)
sigset_t hold_signals()
{
    static bool installed = false;
    if (!installed) {
        for (const int signal_number : CLEANUP_SIGNALS) {
            struct sigaction old_action {};
            if (sigaction(signal_number, nullptr, &old_action) == 0 && old_action.sa_handler != SIG_IGN) {
                struct sigaction action {};
                action.sa_handler = remove_and_end;
                (void)sigemptyset(&action.sa_mask);
                (void)sigaction(signal_number, &action, nullptr);
            }
        }
        installed = true;
    }
    sigset_t held;
    sigset_t previous;
    (void)sigemptyset(&held);
    for (const int signal_number : CLEANUP_SIGNALS) {
        (void)sigaddset(&held, signal_number);
    }
    (void)sigprocmask(SIG_BLOCK, &held, &previous);
    return previous;
}

void release_signals(const sigset_t& previous)
{
    (void)sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void disarm_cleanup()
{
    const sigset_t previous = hold_signals();
    cleanup_armed = 0;
    release_signals(previous);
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
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Writes, makes durable and closes; true only when every byte reached the
// file: a full disk may fail a write, or only the sync or the close.
bool write_sync_close(int descriptor, std::span<const std::uint8_t> bytes)
{
    const bool written = write_all(descriptor, bytes) && fsync(descriptor) == 0;
    return close(descriptor) == 0 && written;
}

bool write_stream(const char* path, std::span<const std::uint8_t> bytes)
{
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return false;
    }
    // A pipe or a terminal takes no fsync: only the write and the close count.
    const bool written = write_all(descriptor, bytes);
    return close(descriptor) == 0 && written;
}

bool copy_path(const char* from, std::size_t length, Path& to)
{
    if (length >= to.size()) {
        return false;
    }
    std::memcpy(to.data(), from, length);
    to[length] = 0;
    return true;
}

// The procfs device: its links (/proc/self/fd/1, where /dev/stdout leads)
// name open files, not paths to write beside.
bool in_procfs(const struct stat& link)
{
    struct stat proc {};
    return lstat("/proc/self", &proc) == 0 && proc.st_dev == link.st_dev;
}

// Follows `path` through its symbolic links to the file it names, into `target`.
Target resolve(const char* path, Path& target)
{
    if (!copy_path(path, std::strlen(path), target)) {
        return Target::refused;
    }
    for (int hops = 0; hops < 40; ++hops) { // as the kernel's own limit on links followed
        struct stat status {};
        if (lstat(target.data(), &status) != 0) {
            return errno == ENOENT && hops == 0 ? Target::missing : Target::refused;
        }
        if (S_ISREG(status.st_mode)) {
            return Target::regular;
        }
        if (!S_ISLNK(status.st_mode) || in_procfs(status)) {
            return Target::stream;
        }
        Path link{};
        const ssize_t length = readlink(target.data(), link.data(), link.size() - 1);
        if (length <= 0) {
            return Target::refused;
        }
        const auto link_length = static_cast<std::size_t>(length);
        if (link[0] == '/') {
            (void)copy_path(link.data(), link_length, target);
            continue;
        }
        // Relative to the folder that holds the link.
        const char* slash = std::strrchr(target.data(), '/');
        const std::size_t folder_length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - target.data()) + 1;
        if (folder_length + link_length >= target.size()) {
            return Target::refused;
        }
        std::memcpy(target.data() + folder_length, link.data(), link_length);
        target[folder_length + link_length] = 0;
    }
    return Target::refused; // a loop
}

// Gives the temporary file the mode and owner the output should have.
void take_over_attributes(int descriptor, const struct stat* older)
{
    mode_t mode = 0666;
    if (older != nullptr) {
        mode = older->st_mode & 0777U; // without setuid, setgid and sticky
        // Owner and group where the system allows; the group alone otherwise.
        if ((older->st_uid != geteuid() || older->st_gid != getegid())
            && fchown(descriptor, older->st_uid, older->st_gid) != 0) {
            (void)fchown(descriptor, static_cast<uid_t>(-1), older->st_gid);
        }
    } else {
        const mode_t mask = umask(0);
        (void)umask(mask);
        mode &= ~mask;
    }
    (void)fchmod(descriptor, mode);
}

// Overwrites an open file from its start and cuts it to the new length.
bool write_in_place(int descriptor, std::span<const std::uint8_t> bytes)
{
    const bool written = write_all(descriptor, bytes) && ftruncate(descriptor, static_cast<off_t>(bytes.size())) == 0
                         && fsync(descriptor) == 0;
    return close(descriptor) == 0 && written;
}

} // namespace

bool write_output(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    static Path target;
    const Target kind = resolve(path, target);
    if (kind == Target::refused) {
        return false;
    }
    if (kind == Target::stream) {
        return write_stream(path, bytes);
    }
    // Whether its user may write it, as the kernel judges (modes, ACLs, a
    // read-only file system), whatever the folder allows.
    struct stat older {};
    int in_place = -1;
    if (kind == Target::regular) {
        in_place = open(target.data(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (in_place < 0 || fstat(in_place, &older) != 0 || !S_ISREG(older.st_mode)) {
            if (in_place >= 0) {
                (void)close(in_place);
            }
            return false;
        }
    }

    int temporary = -1;
    int error = ENAMETOOLONG;
    const sigset_t previous = hold_signals();
    const int length = std::snprintf(cleanup_path.data(), cleanup_path.size(), "%s.XXXXXX", target.data());
    if (length > 0 && static_cast<std::size_t>(length) < cleanup_path.size()) {
        temporary = mkostemp(cleanup_path.data(), O_CLOEXEC);
        error = errno;
        cleanup_armed = temporary >= 0 ? 1 : 0;
    }
    release_signals(previous);
    if (temporary < 0) {
        // No file can be made in the folder: the older file, written in place, is the only way left.
        const bool folder_closed = error == EACCES || error == EPERM || error == EROFS;
        if (in_place >= 0 && folder_closed) {
            return write_in_place(in_place, bytes);
        }
        if (in_place >= 0) {
            (void)close(in_place);
        }
        return false;
    }
    if (in_place >= 0) {
        (void)close(in_place);
    }
    take_over_attributes(temporary, kind == Target::regular ? &older : nullptr);
    const bool done = write_sync_close(temporary, bytes) && std::rename(cleanup_path.data(), target.data()) == 0;
    if (!done) {
        (void)unlink(cleanup_path.data());
    }
    disarm_cleanup();
    return done;
}

bool write_new_file(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    int descriptor = -1;
    const sigset_t previous = hold_signals();
    if (copy_path(path, std::strlen(path), cleanup_path)) {
        // O_EXCL: never an existing file, nor through a link. The umask applies.
        descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
        cleanup_armed = descriptor >= 0 ? 1 : 0;
    }
    release_signals(previous);
    if (descriptor < 0) {
        return false;
    }
    const bool done = write_sync_close(descriptor, bytes);
    if (!done) {
        (void)unlink(path);
    }
    disarm_cleanup();
    return done;
}

bool path_exists(const PathChar* path)
{
    struct stat status {};
    return lstat(path, &status) == 0;
}

bool make_folder(const PathChar* path)
{
    (void)mkdir(path, 0777);
    struct stat status {};
    return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

#endif

} // namespace romsift
