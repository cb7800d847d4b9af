// Prints what romsift cuts from a card image, as "START LENGTH WRITTEN"
// ("0 0 0" when it finds nothing), for the floor program of the cost check.
#include "load_card_image.h"
#include "rom_extract.h"

#include <array>
#include <cstdio>
#include <optional>

namespace {
std::array<std::uint8_t, romsift::CARD_IMAGE_SIZE> card_image;
std::array<std::uint8_t, romsift::CARD_IMAGE_SIZE> rom_image;
} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        (void)std::fputs("usage: romsift_print_slice READABLE_INPUT\n", stderr);
        return 2;
    }
    const romsift::LoadedFile loaded = romsift::load_card_image(argv[1], card_image);
    if (!loaded.status.ok()) {
        (void)std::fputs("usage: romsift_print_slice READABLE_INPUT\n", stderr);
        return 2;
    }
    const std::optional<romsift::RomLocation> location = romsift::locate_rom(loaded.bytes);
    if (!location) {
        (void)std::puts("0 0 0");
        return 0;
    }
    const std::size_t written = romsift::build_rom_image(loaded.bytes, *location, rom_image);
    (void)std::printf("%zu %zu %zu\n", location->rom_start, location->last_data - location->rom_start + 1, written);
    return 0;
}
