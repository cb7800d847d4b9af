// Locking a card for a run on Windows; see file_lock.h.
#include "file_lock.h"

#include <windows.h>

namespace romsift {
namespace {

// A byte past the end of any file: locking it keeps no reader out.
constexpr DWORD LOCKED_BYTE_LOW = 0xFFFF'FFFEU;
constexpr DWORD LOCKED_BYTE_HIGH = 0x7FFF'FFFFU;

bool same_file(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) != 0 && GetFileInformationByHandle(b, &second) != 0
           && first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh
           && first.nFileIndexLow == second.nFileIndexLow;
}

HANDLE open_shared(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

IoStatus lock_file(const PathChar* path, void (*waiting)())
{
    const ULONGLONG started = GetTickCount64();
    bool said = false;
    for (;;) {
        const HANDLE file = open_shared(path);
        if (file == INVALID_HANDLE_VALUE) {
            return IoStatus{static_cast<int>(GetLastError())};
        }
        if (GetFileType(file) != FILE_TYPE_DISK) {
            (void)CloseHandle(file);
            return IO_OK;
        }
        for (;;) {
            OVERLAPPED at{};
            at.Offset = LOCKED_BYTE_LOW;
            at.OffsetHigh = LOCKED_BYTE_HIGH;
            if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0) {
                break;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
                (void)CloseHandle(file);
                return IO_OK; // a file system that takes no lock
            }
            if (!said && GetTickCount64() - started >= 1000) {
                waiting();
                said = true;
            }
            Sleep(20);
        }
        const HANDLE named = open_shared(path);
        const bool same = named != INVALID_HANDLE_VALUE && same_file(file, named);
        if (named != INVALID_HANDLE_VALUE) {
            (void)CloseHandle(named);
        }
        if (same) {
            return IO_OK; // held until the process ends: the handle stays open
        }
        (void)CloseHandle(file);
    }
}

} // namespace romsift
