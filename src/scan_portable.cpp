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

std::size_t portable_last_id_end(const std::uint8_t* card, std::size_t last_end)
{
    return scalar_last_id_end(card, last_end);
}

} // namespace

const Kernels portable_kernels{"portable", portable_last_nonzero, portable_last_id_end};

} // namespace romsift::scan
