// What a save shows on the console: the title and colour icon of its title
// frame. Read-only, over bytes in memory; every value read from a file is
// untrusted.
#pragma once

#include "card_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace romsift {

/// A save's title frame as the console shows it: the title's bytes
/// (Shift-JIS, up to the first zero byte) and the first frame of the colour
/// icon, as pixels of its 16-colour palette.
struct TitleFrame {
    std::array<std::uint8_t, TITLE_TEXT_SIZE> title{};
    std::size_t title_length = 0;
    /// 0xRRGGBBAA; the colour 0x0000 is transparent, as the console draws it.
    std::array<std::uint32_t, 16> palette{};
    /// Row by row from the top left: each pixel's palette entry, 0 to 15.
    std::array<std::uint8_t, COLOUR_ICON_SIDE * COLOUR_ICON_SIDE> icon{};
};

/// Whether `save` opens with a title frame: TITLE_MARK, as every save's
/// first block does.
bool has_title_frame(std::span<const std::uint8_t> save);

/// Reads the title frame that opens `save` (zero where it runs past the end).
TitleFrame read_title_frame(std::span<const std::uint8_t> save);

/// The title as the console shows it: without the full-width spaces
/// (Shift-JIS 0x81 0x40) that pad it at the end.
std::span<const std::uint8_t> shown_title(const TitleFrame& frame);

} // namespace romsift
