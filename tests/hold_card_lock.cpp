// Holds a card's lock as a run of romsift-pack holds it, until a second
// file appears: the other run of the command tables' concurrency rows, on
// each platform the commands run on (the Windows tables run it under Wine).
// Says "locked" on standard output once it holds the lock.
#include "entry.h"
#include "file_lock.h"
#include "open_file.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <ctime>
#endif

namespace {

void pause_a_moment()
{
#if defined(_WIN32)
    Sleep(20);
#else
    const timespec moment{0, 20'000'000};
    (void)nanosleep(&moment, nullptr);
#endif
}

} // namespace

int romsift::commands::run(std::span<PathChar* const> arguments)
{
    if (arguments.size() != 2) {
        (void)std::fputs("usage: hold_card_lock CARD RELEASE\n", stderr);
        return 2;
    }
    if (!romsift::lock_file(arguments[0], [] {}).ok()) {
        (void)std::fputs("hold_card_lock: cannot lock the card\n", stderr);
        return 1;
    }
    (void)std::puts("locked");
    (void)std::fflush(stdout);
    std::FILE* release = nullptr;
    while ((release = romsift::open_for_reading(arguments[1])) == nullptr) {
        pause_a_moment();
    }
    (void)std::fclose(release);
    return 0; // the lock goes with the process
}
