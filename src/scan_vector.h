// The scans for any vector type. `Vec` supplies: `width` (bytes a register
// holds), `Reg`, `load` (unaligned), `splat`, `equal`, `both`, `either`, and
// `mask` (one bit a byte, lowest address in bit 0). Internal linkage: each
// instruction set's file gets its own copy, built with its own flags.
#pragma once

#include "backward_scan.h"
#include "scan_scalar.h"

namespace romsift::scan {
namespace { // NOLINT(cert-dcl59-cpp): internal on purpose, see above

unsigned highest_bit(std::uint32_t mask)
{
    return 31U - static_cast<unsigned>(__builtin_clz(mask));
}

template <class Vec>
std::size_t vector_last_nonzero(const std::uint8_t* card, std::size_t size)
{
    constexpr std::size_t width = Vec::width;
    const auto zero = Vec::splat(0);
    std::size_t end = size;
    // Four registers a step: one test decides that 4 * width bytes are zero.
    while (end >= 4 * width) {
        const std::uint8_t* block = card + end - 4 * width;
        const auto any = Vec::either(Vec::either(Vec::load(block), Vec::load(block + width)),
                                     Vec::either(Vec::load(block + 2 * width), Vec::load(block + 3 * width)));
        if (Vec::mask(Vec::equal(any, zero)) != Vec::all_lanes) {
            break; // the last non-zero byte is in these 4 * width bytes
        }
        end -= 4 * width;
    }
    while (end >= width) {
        end -= width;
        const std::uint32_t nonzero = ~Vec::mask(Vec::equal(Vec::load(card + end), zero)) & Vec::all_lanes;
        if (nonzero != 0) {
            return end + highest_bit(nonzero);
        }
    }
    return scalar_last_nonzero(card, end);
}

// Each lane is a candidate end: the four compares of the identifier's bytes
// against four loads shifted by one byte, so every input costs the same per
// byte, runs of near-identifiers included.
template <class Vec>
std::size_t vector_last_id_end(const std::uint8_t* card, std::size_t last_end)
{
    constexpr std::size_t width = Vec::width;
    const auto id0 = Vec::splat(ROM_ID[0]);
    const auto id1 = Vec::splat(ROM_ID[1]);
    const auto id2 = Vec::splat(ROM_ID[2]);
    const auto id3 = Vec::splat(ROM_ID[3]);
    std::size_t high = last_end; // the window's last candidate
    while (high >= FIRST_ID_END + width - 1) {
        const std::uint8_t* ends = card + high - (width - 1);
        const auto hits = Vec::both(Vec::both(Vec::equal(Vec::load(ends), id3), Vec::equal(Vec::load(ends - 1), id2)),
                                    Vec::both(Vec::equal(Vec::load(ends - 2), id1), Vec::equal(Vec::load(ends - 3), id0)));
        const std::uint32_t found = Vec::mask(hits);
        if (found != 0) {
            return high - (width - 1) + highest_bit(found);
        }
        high -= width;
    }
    return scalar_last_id_end(card, high);
}

} // namespace
} // namespace romsift::scan
