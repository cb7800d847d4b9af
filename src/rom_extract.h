// Finding a PocketStation executable in a memory card image and cutting it out.
//
// The rule works on raw bytes and reads neither the .gme header nor the card's
// directory: the executable ends at the last non-zero byte of the card image,
// and starts 82 bytes before the last "MCX0" that ends at or before that byte
// (the identifier sits at offset 0x52 of the header frame that opens every
// PocketStation file). The copy is zero-padded to a multiple of 16 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace romsift {

/// Size of a .gme card image (a 3,904-byte header and a 128 KiB card), and the
/// capacity of both the card image and the ROM image buffers.
inline constexpr std::size_t CARD_IMAGE_SIZE = 134'976;
/// Marks a PocketStation executable; compared byte for byte, case included.
inline constexpr std::array<std::uint8_t, 4> ROM_ID = {'M', 'C', 'X', '0'};
/// Offset of ROM_ID within the header frame that opens the executable.
inline constexpr std::size_t ROM_ID_OFFSET = 0x52;
/// The ROM image length is always a multiple of this.
inline constexpr std::size_t ROM_ALIGN = 16;

static_assert(CARD_IMAGE_SIZE % ROM_ALIGN == 0, "a padded ROM image must fit the buffer");

using CardSpan = std::span<const std::uint8_t, CARD_IMAGE_SIZE>;
using RomSpan = std::span<std::uint8_t, CARD_IMAGE_SIZE>;

/// Where the executable lies in the card image (indices, both inclusive).
struct RomLocation {
    std::size_t rom_start; ///< first byte of the header frame
    std::size_t last_data; ///< last non-zero byte of the card image
};

enum class LoadResult {
    card_size,   ///< the input holds exactly CARD_IMAGE_SIZE bytes
    other_size,  ///< loaded, but the input is shorter or longer than a card
    not_readable ///< the input cannot be opened or read as a file
};

/// Reads the first CARD_IMAGE_SIZE bytes of the file at `input_path` into
/// `card` and zeroes whatever the file does not fill. Prints nothing.
LoadResult load_card_image(const char* input_path, std::span<std::uint8_t, CARD_IMAGE_SIZE> card);

/// Finds the executable by the rule above; nothing when the card is all zero,
/// holds no "MCX0", or its last "MCX0" leaves no room for the 82 header bytes.
std::optional<RomLocation> locate_rom(CardSpan card);

/// Copies the located bytes to the start of `rom`, zeroes the pad bytes after
/// them, and returns the padded length (a multiple of ROM_ALIGN, 96 or more).
std::size_t build_rom_image(CardSpan card, RomLocation location, RomSpan rom);

} // namespace romsift
