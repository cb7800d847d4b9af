// Finding a PocketStation executable in a memory card image and cutting it out.
//
// The rule works on raw bytes and reads neither the .gme header nor the card's
// directory: the executable ends at the last non-zero byte of the card image,
// and starts 82 bytes before the last "MCX0" that ends at or before that byte
// (the identifier sits at offset 0x52 of the header frame that opens every
// PocketStation file). The copy is zero-padded to a multiple of 16 bytes.
//
// The card image is the first CARD_IMAGE_SIZE bytes of the input, zero beyond
// a shorter input. Those zeros can hold neither the last non-zero byte nor an
// identifier, so the functions below take only the bytes that were loaded
// (`card`, at most CARD_IMAGE_SIZE of them) and read nothing past them.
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

/// A .bin's length for `length` bytes of program: zero-padded to a multiple of ROM_ALIGN.
constexpr std::size_t padded_to_rom_align(std::size_t length)
{
    return (length + ROM_ALIGN - 1) / ROM_ALIGN * ROM_ALIGN;
}

static_assert(CARD_IMAGE_SIZE % ROM_ALIGN == 0, "a padded ROM image must fit the buffer");

/// Bytes read from a file, or a part of them: a card image's loaded bytes,
/// a program, a block.
using ByteView = std::span<const std::uint8_t>;
/// A buffer as large as a card image: where the input is loaded, and where
/// a ROM image, a program or a card is built.
using ImageBuffer = std::span<std::uint8_t, CARD_IMAGE_SIZE>;

/// Whether a file is a card image's size, by its first `loaded` bytes and
/// whether they are the whole of it: romsift warns of any other size.
constexpr bool is_card_image_size(std::size_t loaded, bool whole_file)
{
    return whole_file && loaded == CARD_IMAGE_SIZE;
}

/// Where the executable lies in the card image (indices, both inclusive).
struct RomLocation {
    std::size_t rom_start; ///< first byte of the header frame
    std::size_t last_data; ///< last non-zero byte of the card image
};

/// Finds the executable by the rule above in the loaded bytes; nothing when
/// they are all zero, hold no "MCX0", or their last "MCX0" leaves no room for
/// the 82 header bytes.
std::optional<RomLocation> locate_rom(ByteView card);

/// Copies the located bytes to the start of `rom`, zeroes the pad bytes after
/// them, and returns the padded length (a multiple of ROM_ALIGN, 96 or more,
/// at most CARD_IMAGE_SIZE). Writes nothing of `rom` past the padded length.
std::size_t build_rom_image(ByteView card, RomLocation location, ImageBuffer rom);

} // namespace romsift
