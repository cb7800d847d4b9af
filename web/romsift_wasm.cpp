// The page's way into the core: the same rule as the command line, compiled
// to WebAssembly. The page copies a card's first bytes into the card buffer,
// calls extract, and reads the ROM image back. Two fixed buffers, nothing
// allocated, no imports.
#include "rom_extract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#define ROMSIFT_EXPORT(name) __attribute__((export_name(name)))

namespace {

using romsift::CARD_IMAGE_SIZE;

std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;
std::size_t found_rom_start = 0; // of the last program found

} // namespace

extern "C" {

ROMSIFT_EXPORT("card_image_size") std::size_t card_image_size()
{
    return CARD_IMAGE_SIZE;
}

ROMSIFT_EXPORT("card_buffer") std::uint8_t* card_buffer()
{
    return card_image.data();
}

ROMSIFT_EXPORT("rom_buffer") const std::uint8_t* rom_buffer()
{
    return rom_image.data();
}

/// Runs the rule over the first `loaded` bytes of the card buffer (the card
/// image is zero beyond them). Returns the ROM image's padded length, now at
/// the start of the ROM buffer, or 0 when there is no program to cut.
ROMSIFT_EXPORT("extract") std::size_t extract(std::size_t loaded)
{
    if (loaded > CARD_IMAGE_SIZE) {
        return 0;
    }
    const romsift::CardBytes card(card_image.data(), loaded);
    const std::optional<romsift::RomLocation> location = romsift::locate_rom(card);
    if (!location) {
        return 0;
    }
    found_rom_start = location->rom_start;
    return romsift::build_rom_image(card, *location, rom_image);
}

/// Where in the card image the last program found begins.
ROMSIFT_EXPORT("rom_start") std::size_t rom_start()
{
    return found_rom_start;
}

} // extern "C"
