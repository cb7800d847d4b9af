// A save's title frame: its title and colour icon.
#include "title_frame.h"
#include "read_bytes.h"

namespace romsift {

TitleFrame read_title_frame(std::span<const std::uint8_t> save)
{
    TitleFrame frame;
    const auto byte_at = [&](std::size_t at) { return static_cast<std::uint8_t>(read_le(save, at, 1)); };
    while (frame.title_length < TITLE_TEXT_SIZE && byte_at(TITLE_TEXT_AT + frame.title_length) != 0) {
        frame.title[frame.title_length] = byte_at(TITLE_TEXT_AT + frame.title_length);
        ++frame.title_length;
    }
    // A colour is 5 bits each of red (lowest), green and blue, widened to 8 bits.
    const auto widen = [](std::uint32_t five) { return (five << 3U) | (five >> 2U); };
    for (std::size_t entry = 0; entry < frame.palette.size(); ++entry) {
        const auto colour = static_cast<std::uint32_t>(read_le(save, TITLE_PALETTE_AT + 2 * entry, 2));
        frame.palette[entry] = colour == 0 ? 0
                                           : widen(colour & 31U) << 24U | widen(colour >> 5U & 31U) << 16U
                                                 | widen(colour >> 10U & 31U) << 8U | 0xFFU;
    }
    // Four bits a pixel, the low nibble first.
    for (std::size_t pixel = 0; pixel < frame.icon.size(); ++pixel) {
        const std::uint8_t pair = byte_at(FRAME_SIZE + pixel / 2);
        frame.icon[pixel] = static_cast<std::uint8_t>((pixel % 2 == 0 ? pair : pair >> 4U) & 0x0FU);
    }
    return frame;
}

} // namespace romsift
