// Reading a file's bytes without trusting its length: for the card module's
// own sources.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace romsift {

/// Reads `size` bytes at `at` of `bytes` that may run past its end: zero there.
inline std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size)
{
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = value << 8U | (at + i < bytes.size() ? bytes[at + i] : 0U);
    }
    return value;
}

/// Whether `bytes` open with `mark`.
inline bool opens_with(std::span<const std::uint8_t> bytes, std::string_view mark)
{
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

} // namespace romsift
