// Writing an output file whole, or not at all; see write_output.h.
#include "write_output.h"

#include <array>
#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#include <sys/stat.h>
#include <cwchar>
#else
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#endif

namespace romsift {
namespace {

// True only when every byte reached the file: a full disk may fail the
// block write, or only the flush at the close.
bool write_and_close(std::FILE* file, std::span<const std::uint8_t> bytes, bool sync)
{
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
#if !defined(_WIN32)
    // Before the rename: the new name must never point at bytes still in flight.
    written = written && (!sync || fsync(fileno(file)) == 0);
#else
    (void)sync;
#endif
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool write_in_place(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    std::FILE* file = open_file(path, FileMode::write);
    return file != nullptr && write_and_close(file, bytes, false);
}

} // namespace

#if defined(_WIN32)

bool write_output(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    struct _stat64 status {};
    if (_wstat64(path, &status) == 0 && (status.st_mode & _S_IFMT) != _S_IFREG) {
        return write_in_place(path, bytes);
    }
    std::array<wchar_t, 32'768> temporary{}; // the longest path Windows takes
    if (std::swprintf(temporary.data(), temporary.size(), L"%ls.%lu.tmp", path, GetCurrentProcessId()) < 0) {
        return false;
    }
    std::FILE* file = _wfopen(temporary.data(), L"wb");
    if (file == nullptr) {
        return false;
    }
    if (!write_and_close(file, bytes, true)
        || MoveFileExW(temporary.data(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        (void)_wremove(temporary.data());
        return false;
    }
    return true;
}

#else

bool write_output(const PathChar* path, std::span<const std::uint8_t> bytes)
{
    // lstat: a symbolic link is written through, never replaced by a file.
    struct stat status {};
    const bool exists = lstat(path, &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        return write_in_place(path, bytes);
    }
    std::array<char, 4'096> temporary{}; // PATH_MAX on Linux
    const int length = std::snprintf(temporary.data(), temporary.size(), "%s.XXXXXX", path);
    if (length < 0 || static_cast<std::size_t>(length) >= temporary.size()) {
        return false;
    }
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) {
        return false;
    }
    // The permissions a new file gets, or the ones the replaced file had.
    mode_t mode = exists ? status.st_mode & 07777U : 0666U;
    if (!exists) {
        const mode_t mask = umask(0);
        (void)umask(mask);
        mode &= ~mask;
    }
    std::FILE* file = fchmod(descriptor, mode) == 0 ? fdopen(descriptor, "wb") : nullptr;
    if (file == nullptr) {
        (void)close(descriptor);
        (void)unlink(temporary.data());
        return false;
    }
    if (!write_and_close(file, bytes, true) || std::rename(temporary.data(), path) != 0) {
        (void)unlink(temporary.data());
        return false;
    }
    return true;
}

#endif

} // namespace romsift
