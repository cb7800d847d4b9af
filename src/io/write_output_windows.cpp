// Writing the user's output files on Windows; see write_output.h for what
// each case does.
#include "cleanup.h"
#include "output_target.h"
#include "write_output.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwchar>
#include <string_view>

#include <windows.h>

namespace romsift {
namespace {

using WidePath = std::array<wchar_t, PATH_CAPACITY>;

// Windows takes a path longer than MAX_PATH only absolute, in its "\\?\"
// form: a long one (from a long current folder, say) is made so.
const wchar_t* long_form(const wchar_t* path, WidePath& out)
{
    // GetFullPathNameW writes four characters into the buffer, leaving room for the prefix in
    // front of the path without moving it.
    constexpr std::wstring_view prefix = L"\\\\?\\";
    const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(out.size() - prefix.size()), out.data() + prefix.size(), nullptr);
    // "C:\out\rom.bin" has its colon as the second character; a UNC path or one already in "\\?\"
    // form has a backslash there.
    const bool plain_drive_path = length > 2 && out[prefix.size() + 1] == L':';
    // The length is 0 on failure and the size needed when the buffer is too small, so both end up
    // here and the path goes on as given.
    if (length < MAX_PATH - 14 || length >= out.size() - prefix.size() || !plain_drive_path) {
        return path; // short enough, or a form (UNC, "\\?\") left as it is
    }
    std::copy(prefix.begin(), prefix.end(), out.begin());
    return out.data();
}

// Call this right after the call that failed, before another call can replace the error code. A
// code of 0 becomes ERROR_WRITE_FAULT, so that a failure is never reported with an error of zero.
IoStatus last_error()
{
    const DWORD error = GetLastError();
    return IoStatus{static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT)};
}

// Writes from the handle's current position and leaves the error code for last_error to read.
// Empty input succeeds without a write.
bool write_handle(HANDLE file, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // WriteFile takes a 32-bit count, so large data goes in pieces of at most 1 GiB: 2.5 GiB
        // is asked for as 1, 1 and 0.5 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30U));
        DWORD written = 0;
        if (WriteFile(file, bytes.data() + done, chunk, &written, nullptr) == 0) {
            return false;
        }
        // A write that succeeds with no bytes would repeat this loop for ever, so it ends as an
        // error, set here because WriteFile left none.
        if (written == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        done += written;
    }
    return true;
}

// Writes and closes; fails unless every byte reached the disk.
IoStatus write_and_close(HANDLE file, std::span<const std::uint8_t> bytes, bool truncate_after)
{
    // The order matters: SetEndOfFile cuts at the file position, which is right after the new
    // bytes. Writing 40 bytes over an old 100 leaves 40. last_error runs before CloseHandle can
    // change the code.
    IoStatus status = write_handle(file, bytes) && (!truncate_after || SetEndOfFile(file) != 0)
                              && FlushFileBuffers(file) != 0
                          ? IO_OK
                          : last_error();
    // The handle is closed on every path, but a close error counts only if nothing failed earlier:
    // the first error is the one reported.
    if (CloseHandle(file) == 0 && status.ok()) {
        status = last_error();
    }
    return status;
}

// For targets that are not ordinary disk files, such as a console or a pipe. It does not cut or
// flush, since FlushFileBuffers fails on a console handle.
IoStatus write_stream(const wchar_t* path, std::span<const std::uint8_t> bytes)
{
    const HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    IoStatus status = write_handle(file, bytes) ? IO_OK : last_error();
    if (CloseHandle(file) == 0 && status.ok()) {
        status = last_error();
    }
    return status;
}

// Tells how `path` has to be written. `target` is filled only for missing and regular files; for a
// stream the caller goes on with its own path. `kind` and `target` mean something only if the
// status is ok.
IoStatus resolve(const wchar_t* path, WidePath& target, Target& kind)
{
    // Opening follows every link and junction to the file it ends at.
    const HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const IoStatus status = last_error();
        // Only a missing last name may be created later.
        if (status.error != ERROR_FILE_NOT_FOUND) {
            return status; // a missing folder too
        }
        const DWORD attributes = GetFileAttributesW(path);
        // GetFileAttributesW looks at the link itself, where the open above followed it. So a name
        // that cannot be opened but has a reparse point is a dangling link, and no new file is
        // made in its place.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            return status; // a link to nothing
        }
        if (wcslen(path) >= target.size()) {
            return IoStatus{ERROR_FILENAME_EXCED_RANGE};
        }
        (void)wcscpy(target.data(), path);
        kind = Target::missing;
        return IO_OK;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    IoStatus status = IO_OK;
    kind = Target::stream;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) != 0) {
        if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            status = IoStatus{ERROR_ACCESS_DENIED}; // as Windows says of a folder opened for writing;
        } else {
            // The handle is already at the end of any link, so this gives the real file's path.
            // Replacing that path leaves the link standing.
            const DWORD length = GetFinalPathNameByHandleW(file, target.data(), static_cast<DWORD>(target.size()),
                                                           FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            // On success the length leaves out the terminator; if the buffer is too small it is
            // the size needed. Hence a length equal to the capacity is a failure too.
            if (length == 0 || length >= target.size()) {
                // Some systems cannot say the final path of a long one (Wine
                // says ERROR_MORE_DATA): a path that is no link is its own.
                status = last_error();
                const DWORD attributes = GetFileAttributesW(path);
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
                    && wcslen(path) < target.size()) {
                    (void)wcscpy(target.data(), path);
                    status = IO_OK;
                }
            }
            kind = Target::regular;
            // Checked last, so that read-only wins over whatever the path lookup gave.
            if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
                status = IoStatus{ERROR_ACCESS_DENIED}; // as the C library and copy refuse it
            }
        }
    }
    (void)CloseHandle(file);
    return status;
}

// A new file beside `target` (in its folder), made exclusively, with a short
// name of its own: .romsift-PID-N.tmp.
HANDLE make_temporary(const wchar_t* target, WidePath& temporary, IoStatus& status)
{
    // The first `folder` characters of the target are kept and the temporary's name follows. With
    // 7 kept, "C:\out\rom.bin" gives "C:\out\.romsift-1234-0.tmp" for process 1234. The same
    // folder means the same volume, so the later rename need not copy.
    const std::size_t folder = last_name_at(target);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const int length = std::swprintf(temporary.data(), temporary.size(), L"%.*ls.romsift-%lu-%u.tmp",
                                         static_cast<int>(folder), target, GetCurrentProcessId(), attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= temporary.size() - 1) {
            status = IoStatus{ERROR_FILENAME_EXCED_RANGE};
            return INVALID_HANDLE_VALUE;
        }
        // Armed only once the file is ours: a name taken already is another's.
        const HANDLE file = CreateFileW(temporary.data(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            cleanup::arm(temporary.data());
            return file;
        }
        status = last_error();
        // Only a name already taken is worth another number; other errors would come back each
        // time.
        if (status.error != ERROR_FILE_EXISTS && status.error != ERROR_ALREADY_EXISTS) {
            return INVALID_HANDLE_VALUE;
        }
    }
    // All 100 names were taken: `status` still holds the error of the last attempt.
    return INVALID_HANDLE_VALUE;
}

// The cleanup stays armed until the delete has been tried, so an interruption in between still
// finds it armed.
void remove_temporary(const WidePath& temporary)
{
    (void)DeleteFileW(temporary.data());
    cleanup::disarm();
}

// The temporary file, renamed (nothing left to clean up) or removed on a failure.
IoStatus settle(IoStatus status, const WidePath& temporary)
{
    if (!status.ok()) {
        remove_temporary(temporary);
    } else {
        cleanup::disarm();
    }
    return status;
}

} // namespace

// Finds the real target, writes a temporary beside it and renames that over it, so the old content
// stays whole until the new is complete on disk. Streams are written directly, and so is an
// existing file whose folder refuses new files.
IoStatus write_output(const PathChar* given_path, std::span<const std::uint8_t> bytes)
{
    // Static buffers are shared by all calls, so only one call may run at a time.
    static WidePath target;
    static WidePath temporary;
    static WidePath long_path;
    const wchar_t* path = long_form(given_path, long_path);
    Target kind = Target::missing;
    if (const IoStatus status = resolve(path, target, kind); !status.ok()) {
        return status;
    }
    if (kind == Target::stream) {
        return write_stream(path, bytes);
    }
    HANDLE in_place = INVALID_HANDLE_VALUE;
    // Replacing a file needs rights in its folder, so without this open a file its user may not
    // write could still be replaced. OPEN_EXISTING leaves its content untouched.
    if (kind == Target::regular) {
        // Whether its user may write it, whatever the folder allows.
        in_place = CreateFileW(target.data(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (in_place == INVALID_HANDLE_VALUE) {
            return last_error();
        }
    }
    IoStatus status = IO_OK;
    const HANDLE file = make_temporary(target.data(), temporary, status);
    if (file == INVALID_HANDLE_VALUE) {
        // The file may be written but its folder may not: the bytes go over the old content and
        // the rest is cut off. No temporary exists here, so there is nothing to settle.
        if (in_place != INVALID_HANDLE_VALUE && status.error == ERROR_ACCESS_DENIED) {
            return write_and_close(in_place, bytes, true); // the folder takes no new file
        }
        if (in_place != INVALID_HANDLE_VALUE) {
            (void)CloseHandle(in_place);
        }
        return status;
    }
    if (in_place != INVALID_HANDLE_VALUE) {
        (void)CloseHandle(in_place);
    }
    // The temporary must be flushed and closed before it takes the target's name. It was created
    // empty, so there is no old tail to cut.
    status = write_and_close(file, bytes, false);
    // ReplaceFileW gives the new file the older one's attributes and security.
    if (status.ok()
        && (kind == Target::regular ? ReplaceFileW(target.data(), temporary.data(), nullptr,
                                                   REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                    : MoveFileExW(temporary.data(), target.data(), MOVEFILE_WRITE_THROUGH))
               == 0) {
        status = last_error();
    }
    return settle(status, temporary);
}

// Like write_output, but for a name that must be free: links are not resolved and nothing is
// replaced. If the name is taken, the rename fails and settle deletes the temporary.
IoStatus write_new_file(const PathChar* given_path, std::span<const std::uint8_t> bytes)
{
    static WidePath temporary;
    static WidePath long_path;
    const wchar_t* path = long_form(given_path, long_path);
    IoStatus status = IO_OK;
    const HANDLE file = make_temporary(path, temporary, status);
    // Nothing was created or armed, so this returns without settle.
    if (file == INVALID_HANDLE_VALUE) {
        return status;
    }
    status = write_and_close(file, bytes, false);
    // Without MOVEFILE_REPLACE_EXISTING: the name appears only if it is free.
    if (status.ok() && MoveFileExW(temporary.data(), path, MOVEFILE_WRITE_THROUGH) == 0) {
        status = last_error();
    }
    return settle(status, temporary);
}

// Opens with no access rights, which is enough to query a file without reading it. Links are
// followed, so the result describes the file at their end.
ExistingFile examine(const PathChar* path)
{
    const HANDLE file = CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Unlike in resolve, a missing folder counts as a missing file here, not as an error.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            return {};
        }
        return ExistingFile{.kind = ExistingFile::Kind::unknown, .status = IoStatus{static_cast<int>(error)}};
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // Stays `other` for folders, devices and pipes, and when the query fails.
    ExistingFile existing{.kind = ExistingFile::Kind::other};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information) != 0
        && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // Volume serial and file index together identify a file, so two paths to one file give the
        // same pair. Each 64-bit value is joined from two halves: a high size of 1 and a low size
        // of 0 make 4294967296 bytes.
        existing = ExistingFile{.kind = ExistingFile::Kind::regular,
                                .status = IO_OK,
                                .device = information.dwVolumeSerialNumber,
                                .file = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32U | information.nFileIndexLow,
                                .size = static_cast<std::uint64_t>(information.nFileSizeHigh) << 32U | information.nFileSizeLow,
                                .modified = static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32U
                                            | information.ftLastWriteTime.dwLowDateTime};
    }
    (void)CloseHandle(file);
    return existing;
}

// True for a folder as well, and for a link whose target is gone, since the link itself is looked
// at.
bool path_exists(const PathChar* path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

IoStatus remove_file(const PathChar* path)
{
    return DeleteFileW(path) != 0 ? IO_OK : IoStatus{static_cast<int>(GetLastError())};
}

// Creates each missing folder along the path, outermost first. `made` records where the first new
// one ends, so that remove_made_folders can undo exactly this call's work.
IoStatus make_folders(const PathChar* path, MadeFolders& made)
{
    made = {};
    static WidePath folder;
    const std::size_t length = wcslen(path);
    if (length >= folder.size()) {
        return IoStatus{ERROR_FILENAME_EXCED_RANGE};
    }
    (void)wcscpy(folder.data(), path);
    // Runs up to and including `length`, so the whole path can be a folder too. With ends at 1, 3
    // and 5, "a\b\c" makes "a", "a\b" and "a\b\c".
    for (std::size_t end = 1; end <= length; ++end) {
        if (!folder_ends_at(folder.data(), end, length)) {
            continue;
        }
        const wchar_t kept = folder[end];
        // Cuts the copy short in place; the character kept is put back before the next, longer
        // prefix.
        folder[end] = 0;
        if (CreateDirectoryW(folder.data(), nullptr) != 0) {
            // Ends start at 1, so 0 can mean that nothing was made.
            if (made.first == 0) {
                made.first = end;
            }
        } else {
            // Saved before GetFileAttributesW can change the error code.
            const IoStatus why = last_error();
            const DWORD attributes = GetFileAttributesW(folder.data());
            // The attributes decide, not the error code: an existing folder is fine whatever
            // CreateDirectoryW said of it, such as access denied for a drive's root.
            if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                remove_made_folders(path, made);
                // "Already exists" at this point means that something other than a folder has the
                // name, so the error says that instead.
                return why.error == ERROR_ALREADY_EXISTS ? IoStatus{ERROR_DIRECTORY} : why;
            }
        }
        folder[end] = kept;
    }
    return IO_OK;
}

void remove_made_folders(const PathChar* path, const MadeFolders& made)
{
    static WidePath folder;
    const std::size_t length = wcslen(path);
    // Nothing was made, or the path could not have fitted in make_folders either.
    if (made.first == 0 || length >= folder.size()) {
        return;
    }
    (void)wcscpy(folder.data(), path);
    // Goes from the deepest folder outwards, since RemoveDirectoryW takes only empty ones; a
    // folder that has gained content stays, and so do its parents. `made.first` is at least 1
    // here, so the unsigned `end` cannot wrap below zero.
    for (std::size_t end = length; end >= made.first; --end) {
        if (!folder_ends_at(folder.data(), end, length)) {
            continue;
        }
        // No character needs putting back: each later prefix is shorter.
        folder[end] = 0;
        (void)RemoveDirectoryW(folder.data());
    }
}

} // namespace romsift
