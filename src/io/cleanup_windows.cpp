// Removing a half-written file when a console event ends the process; see
// cleanup.h.
#include "cleanup.h"

#include <array>
#include <cwchar>

#include <windows.h>

namespace romsift::cleanup {
namespace {

// The console's control handler runs on a thread of its own: it only reads these.
std::array<wchar_t, PATH_CAPACITY> armed_path;
volatile LONG armed = 0;

// Ctrl+C, Ctrl+Break, the console closed, the user logging off, the system
// shutting down: each ends the process once the handler returns FALSE.
BOOL WINAPI remove_on_interrupt(DWORD /*event*/)
{
    if (armed != 0) {
        (void)DeleteFileW(armed_path.data());
    }
    return FALSE;
}

} // namespace

void arm(const wchar_t* path)
{
    static bool installed = false;
    if (!installed) {
        installed = SetConsoleCtrlHandler(remove_on_interrupt, TRUE) != 0;
    }
    (void)wcsncpy(armed_path.data(), path, armed_path.size() - 1);
    InterlockedExchange(&armed, 1);
}

void disarm()
{
    InterlockedExchange(&armed, 0);
}

} // namespace romsift::cleanup
