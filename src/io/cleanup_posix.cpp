// Removing a half-written file when a signal ends the process; see cleanup.h.
#include "cleanup.h"

#include <array>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace romsift::cleanup {
namespace {

// The signals of fixed numbers; the real-time ones are added where the
// set is made, since the C library numbers them at run time.
constexpr std::array FIXED_SIGNALS{
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,
    SIGALRM, SIGTERM, SIGXCPU,   SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
#if defined(SIGIO)
    SIGIO,
#endif
#if defined(SIGPWR)
    SIGPWR,
#endif
};

// Calls `each` for every cleanup signal.
template <typename Each> void for_each_signal(Each each)
{
    for (const int signal_number : FIXED_SIGNALS) {
        each(signal_number);
    }
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        each(signal_number);
    }
#endif
}

// What the handler removes: set and cleared only while the signals are held.
// A short name in a folder held open: it does not depend on the path's length.
std::array<char, 64> armed_name;
volatile int armed_folder = -1;
volatile std::sig_atomic_t armed = 0;
sigset_t before_hold;

// Async-signal-safe: unlinkat, sigaction and raise only.
extern "C" void remove_and_end(int signal_number)
{
    if (armed != 0) {
        (void)unlinkat(armed_folder, armed_name.data(), 0);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    (void)sigaction(signal_number, &default_action, nullptr);
    (void)raise(signal_number); // ends the process as the signal would have, once the handler returns
}

} // namespace

void hold()
{
    static bool installed = false;
    static sigset_t held;
    if (!installed) {
        (void)sigemptyset(&held);
        for_each_signal([](int signal_number) {
            (void)sigaddset(&held, signal_number);
            struct sigaction old_action {};
            if (sigaction(signal_number, nullptr, &old_action) == 0 && old_action.sa_handler != SIG_IGN) {
                struct sigaction action {};
                action.sa_handler = remove_and_end;
                (void)sigemptyset(&action.sa_mask);
                (void)sigaction(signal_number, &action, nullptr);
            }
        });
        installed = true;
    }
    (void)sigprocmask(SIG_BLOCK, &held, &before_hold);
}

void release()
{
    (void)sigprocmask(SIG_SETMASK, &before_hold, nullptr);
}

void arm(int folder, const char* name)
{
    (void)std::strncpy(armed_name.data(), name, armed_name.size() - 1);
    armed_folder = folder;
    armed = 1;
}

void disarm()
{
    hold();
    armed = 0;
    release();
}

} // namespace romsift::cleanup
