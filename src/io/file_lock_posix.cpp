// Locking a card for a run on POSIX systems; see file_lock.h.
#include "file_lock.h"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace romsift {

IoStatus lock_file(const PathChar* path, void (*waiting)())
{
    timespec started{};
    (void)clock_gettime(CLOCK_MONOTONIC, &started);
    bool said = false;
    for (;;) {
        // O_NONBLOCK: a FIFO in the card's place is never waited on.
        const int descriptor = open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0) {
            return IoStatus{errno};
        }
        struct stat locked {};
        if (fstat(descriptor, &locked) != 0 || !S_ISREG(locked.st_mode)) {
            (void)close(descriptor);
            return IO_OK;
        }
        while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR) {
                (void)close(descriptor);
                return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL ? IO_OK : IoStatus{errno};
            }
            timespec now{};
            (void)clock_gettime(CLOCK_MONOTONIC, &now);
            const long long waited_ms =
                (now.tv_sec - started.tv_sec) * 1000LL + (now.tv_nsec - started.tv_nsec) / 1'000'000LL;
            if (!said && waited_ms >= 1000) {
                waiting();
                said = true;
            }
            const timespec pause{.tv_sec = 0, .tv_nsec = 20'000'000};
            (void)nanosleep(&pause, nullptr);
        }
        struct stat named {};
        if (stat(path, &named) == 0 && named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
            return IO_OK; // held until the process ends: the descriptor stays open
        }
        (void)close(descriptor); // replaced while this run waited: lock the file the path names now
    }
}

} // namespace romsift
