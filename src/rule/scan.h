// The two backward scans of the rule, over bytes in memory.
//
// Both walk from the end of their bytes towards the start and stop at their
// first hit. They test a chunk of SCAN_CHUNK bytes (or candidate positions)
// at a time with a loop the compiler turns into vector instructions, and
// look at single bytes only in the one chunk that holds the answer and in
// the few bytes that make no whole chunk. A chunk of 256 is large enough that
// the step which tells whether a chunk holds a hit costs little, and small
// enough that the compiler unrolls the whole chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace romsift {

inline constexpr std::size_t NOT_FOUND = SIZE_MAX;
inline constexpr std::size_t SCAN_CHUNK = 256;

/// Index of the last non-zero byte of `bytes`, or NOT_FOUND when all are zero.
std::size_t last_nonzero(std::span<const std::uint8_t> bytes);

/// Highest index `end`, at least `lowest_end`, where ROM_ID ends in `bytes`
/// (bytes[end - 3] to bytes[end] are "MCX0"), or NOT_FOUND. `lowest_end` is
/// 3 or more. Reads nothing past the end of `bytes`.
std::size_t last_id_end(std::span<const std::uint8_t> bytes, std::size_t lowest_end);

} // namespace romsift
