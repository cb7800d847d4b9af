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

// Each lane is a candidate end, and each byte of the identifier is compared
// against a load shifted to it: the identifier's last and first bytes first,
// the middle two only where both of those match.
template <class Vec>
typename Vec::Reg id_ends_maybe(const std::uint8_t* ends)
{
    return Vec::both(Vec::equal(Vec::load(ends), Vec::splat(ROM_ID[3])),
                     Vec::equal(Vec::load(ends - 3), Vec::splat(ROM_ID[0])));
}

template <class Vec>
typename Vec::Reg id_ends_confirmed(typename Vec::Reg maybe, const std::uint8_t* ends)
{
    return Vec::both(maybe, Vec::both(Vec::equal(Vec::load(ends - 1), Vec::splat(ROM_ID[2])),
                                      Vec::equal(Vec::load(ends - 2), Vec::splat(ROM_ID[1]))));
}

template <class Vec>
typename Vec::Reg id_ends_in(const std::uint8_t* ends)
{
    return id_ends_confirmed<Vec>(id_ends_maybe<Vec>(ends), ends);
}

template <class Vec>
std::size_t vector_last_id_end(const std::uint8_t* card, std::size_t last_end)
{
    constexpr std::size_t width = Vec::width;
    std::size_t high = last_end; // the window's last candidate
    // Four registers a step, one test for all of them: a realistic card has
    // tens of kilobytes between its last data byte and the identifier, where
    // "M" and "0" three bytes apart are rare. Where they are everywhere (a
    // card made to defeat that filter), the step costs the full compare.
    while (high >= FIRST_ID_END + 4 * width - 1) {
        const std::uint8_t* ends = card + high - (4 * width - 1);
        const auto maybe0 = id_ends_maybe<Vec>(ends);
        const auto maybe1 = id_ends_maybe<Vec>(ends + width);
        const auto maybe2 = id_ends_maybe<Vec>(ends + 2 * width);
        const auto maybe3 = id_ends_maybe<Vec>(ends + 3 * width);
        if (Vec::mask(Vec::either(Vec::either(maybe0, maybe1), Vec::either(maybe2, maybe3))) != 0) {
            const auto hits = Vec::either(
                Vec::either(id_ends_confirmed<Vec>(maybe0, ends), id_ends_confirmed<Vec>(maybe1, ends + width)),
                Vec::either(id_ends_confirmed<Vec>(maybe2, ends + 2 * width),
                            id_ends_confirmed<Vec>(maybe3, ends + 3 * width)));
            if (Vec::mask(hits) != 0) {
                break; // the last identifier ends in these 4 * width candidates
            }
        }
        high -= 4 * width;
    }
    while (high >= FIRST_ID_END + width - 1) {
        const std::uint32_t found = Vec::mask(id_ends_in<Vec>(card + high - (width - 1)));
        if (found != 0) {
            return high - (width - 1) + highest_bit(found);
        }
        high -= width;
    }
    return scalar_last_id_end(card, high);
}

} // namespace
} // namespace romsift::scan
