// The extraction rule: locate the executable in a card image and build the ROM image.
#include "rom_extract.h"

#include <algorithm>
#include <cassert>

namespace romsift {
namespace {

// Lowest index the identifier's last byte may have: below it the header frame
// would begin before the card image does.
constexpr std::size_t FIRST_ID_END = ROM_ID_OFFSET + ROM_ID.size() - 1;

std::optional<std::size_t> find_last_nonzero(CardSpan card)
{
    for (std::size_t index = card.size(); index-- > 0;) {
        if (card[index] != 0) {
            return index;
        }
    }
    return std::nullopt;
}

// Index of the last byte of the last ROM_ID that ends at or before `last_end`.
std::optional<std::size_t> find_last_id_end(CardSpan card, std::size_t last_end)
{
    for (std::size_t id_end = last_end; id_end >= FIRST_ID_END; --id_end) {
        if (card[id_end] == ROM_ID[3] && card[id_end - 1] == ROM_ID[2] && card[id_end - 2] == ROM_ID[1]
            && card[id_end - 3] == ROM_ID[0]) {
            return id_end;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<RomLocation> locate_rom(CardSpan card)
{
    const std::optional<std::size_t> last_data = find_last_nonzero(card);
    if (!last_data) {
        return std::nullopt;
    }
    const std::optional<std::size_t> id_end = find_last_id_end(card, *last_data);
    if (!id_end) {
        return std::nullopt;
    }
    return RomLocation{.rom_start = *id_end - FIRST_ID_END, .last_data = *last_data};
}

std::size_t build_rom_image(CardSpan card, RomLocation location, RomSpan rom)
{
    assert(location.last_data < card.size());
    assert(location.rom_start + FIRST_ID_END <= location.last_data);

    const std::size_t rom_length = location.last_data - location.rom_start + 1;
    const std::size_t padded_length = (rom_length + ROM_ALIGN - 1) / ROM_ALIGN * ROM_ALIGN;
    const auto rom_bytes = card.subspan(location.rom_start, rom_length);
    std::copy(rom_bytes.begin(), rom_bytes.end(), rom.begin());
    // At most 15 bytes; written so that a reused buffer never leaks old bytes.
    std::fill(rom.begin() + static_cast<std::ptrdiff_t>(rom_length),
              rom.begin() + static_cast<std::ptrdiff_t>(padded_length), std::uint8_t{0});
    return padded_length;
}

} // namespace romsift
