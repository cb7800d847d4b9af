// The extraction rule: locate the executable in a card image and build the ROM image.
#include "rom_extract.h"
#include "scan.h"

#include <algorithm>
#include <cassert>

namespace romsift {
namespace {

/// The identifier's "0" lies this far after its "M".
constexpr std::size_t ID_LAST_BYTE = ROM_ID.size() - 1;
/// Lowest index the identifier's "0" may have: any lower, and the header
/// frame would begin before the card image does. Such a match is no program.
constexpr std::size_t LOWEST_ID_END = ROM_ID_OFFSET + ID_LAST_BYTE;

} // namespace

std::optional<RomLocation> locate_rom(ByteView card)
{
    assert(card.size() <= CARD_IMAGE_SIZE);
    // 1. The executable ends at the card image's last non-zero byte.
    const std::size_t last_data = last_nonzero(card);
    if (last_data == NOT_FOUND) {
        return std::nullopt; // all zero
    }
    // 2. Its header frame holds the last identifier that ends at or before it.
    const std::size_t id_end = last_id_end(card.first(last_data + 1), LOWEST_ID_END);
    if (id_end == NOT_FOUND) {
        return std::nullopt;
    }
    // 3. The header frame starts ROM_ID_OFFSET bytes before the identifier.
    const std::size_t id_start = id_end - ID_LAST_BYTE;
    return RomLocation{.rom_start = id_start - ROM_ID_OFFSET, .last_data = last_data};
}

std::size_t build_rom_image(ByteView card, RomLocation location, ImageBuffer rom)
{
    assert(card.size() <= CARD_IMAGE_SIZE && location.last_data < card.size());
    assert(location.rom_start + LOWEST_ID_END <= location.last_data);

    const std::size_t rom_length = location.last_data - location.rom_start + 1;
    // At most CARD_IMAGE_SIZE, itself a multiple of ROM_ALIGN.
    const std::size_t padded_length = padded_to_rom_align(rom_length);
    const ByteView rom_bytes = card.subspan(location.rom_start, rom_length);
    std::copy(rom_bytes.begin(), rom_bytes.end(), rom.begin());
    // At most 15 bytes; written so that a reused buffer never leaks old bytes.
    std::fill(rom.begin() + static_cast<std::ptrdiff_t>(rom_length),
              rom.begin() + static_cast<std::ptrdiff_t>(padded_length), std::uint8_t{0});
    return padded_length;
}

} // namespace romsift
