// Names as ASCII text: the one test of a printable byte, the one case fold
// and the one decimal writer that the card module, the commands and the page
// share. A name on a card, a file name and an option's value are all judged
// by these.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>

namespace romsift {

/// Whether `c` (a byte, or a wide character of a Windows path) is printable
/// ASCII: space (0x20) to tilde (0x7E).
template <typename Char> constexpr bool printable_ascii(Char c)
{
    return c >= 0x20 && c <= 0x7E;
}

/// `c` in lower case where it is an ASCII capital, else itself: the case
/// that case-insensitive file systems ignore.
template <typename Char> constexpr Char ascii_lower(Char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

/// A byte as it is safe to show on a terminal: itself where it is printable
/// ASCII, else "\xNN" (lower-case hexadecimal), in `out`.
inline std::string_view shown_byte(unsigned char byte, std::array<char, 4>& out)
{
    if (printable_ascii(byte)) {
        out[0] = static_cast<char>(byte);
        return {out.data(), 1};
    }
    constexpr std::string_view digits = "0123456789abcdef";
    out = {'\\', 'x', digits[byte >> 4U], digits[byte & 15U]};
    return {out.data(), out.size()};
}

/// Room for any std::size_t in decimal.
using DecimalDigits = std::array<char, 20>;

/// `value` in decimal, in `digits`.
inline std::string_view decimal(std::size_t value, DecimalDigits& digits)
{
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return {digits.data(), static_cast<std::size_t>(written.ptr - digits.data())};
}

} // namespace romsift
