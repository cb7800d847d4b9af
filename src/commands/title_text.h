// A save's title as text for a terminal. Titles are stored in code page 932
// (Shift-JIS as Windows and browsers decode it); the platform's own decoder
// reads them: glibc's iconv, or MultiByteToWideChar on Windows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace romsift {

/// Room for the longest title text: 64 bytes, each shown as "\xNN".
using TitleText = std::array<char, std::size_t{4} * 64>;

/// `title` (its bytes up to the first zero) as UTF-8 in `out`. A byte that
/// is not code page 932, and every decoded control character (C0, DEL,
/// C1), is shown as "\xNN" instead, so that no title sends control codes to
/// the terminal. Where the platform has no code page 932 decoder, every
/// byte that is not printable ASCII is shown that way.
std::string_view title_text(std::span<const std::uint8_t> title, TitleText& out);

} // namespace romsift
