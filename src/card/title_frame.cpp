// A save's title frame: its title and colour icon.
#include "title_frame.h"
#include "read_bytes.h"

#include <algorithm>

namespace romsift {

bool has_title_frame(std::span<const std::uint8_t> save)
{
    return opens_with(save, TITLE_MARK);
}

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

std::span<const std::uint8_t> shown_title(const TitleFrame& frame)
{
    // Character by character: a lead byte (0x81 to 0x9F, 0xE0 to 0xFC) and
    // the byte after it are one character, whose second byte may be 0x81.
    std::size_t shown = 0;
    for (std::size_t at = 0; at < frame.title_length;) {
        const std::uint8_t lead = frame.title[at];
        const bool wide = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
        const std::size_t next = std::min(at + (wide ? 2 : 1), frame.title_length);
        if (!(wide && next == at + 2 && lead == 0x81 && frame.title[at + 1] == 0x40)) {
            shown = next;
        }
        at = next;
    }
    return std::span(frame.title).first(shown);
}

} // namespace romsift
