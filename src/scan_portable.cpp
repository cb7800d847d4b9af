// The scans in plain C++, for any CPU and compiler.
#include "backward_scan.h"
#include "scan_scalar.h"

#include <cstring>

namespace romsift::scan {
namespace {

// Eight bytes a step: a zero word needs one test instead of eight.
std::size_t portable_last_nonzero(const std::uint8_t* card, std::size_t size)
{
    std::size_t end = size;
    const std::size_t tail = size % sizeof(std::uint64_t);
    if (tail != 0) {
        const std::size_t found = scalar_last_nonzero(card + size - tail, tail);
        if (found != NOT_FOUND) {
            return size - tail + found;
        }
        end -= tail;
    }
    while (end >= sizeof(std::uint64_t)) {
        end -= sizeof(std::uint64_t);
        std::uint64_t word = 0;
        std::memcpy(&word, card + end, sizeof word);
        if (word != 0) {
            return end + scalar_last_nonzero(card + end, sizeof word);
        }
    }
    return NOT_FOUND;
}

// Eight candidate ends a step: one test tells whether any of the eight bytes
// is the identifier's last one ("0"), which in a realistic card few are. The
// test asks only whether there is one, so the byte order does not matter.
std::size_t portable_last_id_end(const std::uint8_t* card, std::size_t last_end)
{
    constexpr std::uint64_t ones = 0x0101'0101'0101'0101U;
    constexpr std::uint64_t high_bits = 0x8080'8080'8080'8080U;
    constexpr std::uint64_t id_last_bytes = ones * ROM_ID[3];
    std::size_t high = last_end; // the window's last candidate
    while (high >= FIRST_ID_END + 7) {
        std::uint64_t word = 0;
        std::memcpy(&word, card + high - 7, sizeof word);
        const std::uint64_t differences = word ^ id_last_bytes; // a zero byte where card holds "0"
        if (((differences - ones) & ~differences & high_bits) != 0) {
            const std::size_t found = scalar_last_id_end(card, high, high - 7);
            if (found != NOT_FOUND) {
                return found;
            }
        }
        high -= 8;
    }
    return scalar_last_id_end(card, high);
}

} // namespace

const Kernels portable_kernels{"portable", portable_last_nonzero, portable_last_id_end};

} // namespace romsift::scan
