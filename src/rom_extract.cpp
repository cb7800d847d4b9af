// The extraction rule: locate the executable in a card image and build the ROM image.
#include "rom_extract.h"
#include "backward_scan.h"

#include <algorithm>
#include <cassert>

namespace romsift {

using scan::FIRST_ID_END;

std::optional<RomLocation> locate_rom(CardBytes card)
{
    assert(card.size() <= CARD_IMAGE_SIZE);
    const scan::Kernels& scans = scan::fastest_kernels();
    const std::size_t last_data = scans.last_nonzero(card.data(), card.size());
    if (last_data == scan::NOT_FOUND) {
        return std::nullopt;
    }
    const std::size_t id_end = scans.last_id_end(card.data(), last_data);
    if (id_end == scan::NOT_FOUND) {
        return std::nullopt;
    }
    return RomLocation{.rom_start = id_end - FIRST_ID_END, .last_data = last_data};
}

std::size_t build_rom_image(CardBytes card, RomLocation location, CardBuffer rom)
{
    assert(card.size() <= CARD_IMAGE_SIZE && location.last_data < card.size());
    assert(location.rom_start + FIRST_ID_END <= location.last_data);

    const std::size_t rom_length = location.last_data - location.rom_start + 1;
    // At most CARD_IMAGE_SIZE, itself a multiple of ROM_ALIGN.
    const std::size_t padded_length = (rom_length + ROM_ALIGN - 1) / ROM_ALIGN * ROM_ALIGN;
    const CardBytes rom_bytes = card.subspan(location.rom_start, rom_length);
    std::copy(rom_bytes.begin(), rom_bytes.end(), rom.begin());
    // At most 15 bytes; written so that a reused buffer never leaks old bytes.
    std::fill(rom.begin() + static_cast<std::ptrdiff_t>(rom_length),
              rom.begin() + static_cast<std::ptrdiff_t>(padded_length), std::uint8_t{0});
    return padded_length;
}

} // namespace romsift
