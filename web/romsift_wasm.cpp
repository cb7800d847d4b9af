// The page's way into the core: the same rule as the command line, compiled
// to WebAssembly. The page copies a card's first bytes into the card buffer,
// calls extract, and reads the ROM image back; read_card reads the card's
// directory for the page's map. Fixed buffers, nothing allocated, no imports.
#include "card_directory.h"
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
romsift::RomLocation found{}; // the last program found
romsift::CardDirectory directory{}; // the last card read

// Blocks are numbered 1 to 15, as on the card; any other number reads as block 1.
const romsift::DirectoryEntry& entry(std::size_t block)
{
    return directory.blocks[block >= 1 && block <= romsift::SAVE_BLOCKS ? block - 1 : 0];
}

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
    found = *location;
    return romsift::build_rom_image(card, *location, rom_image);
}

/// Where in the card image the last program found begins.
ROMSIFT_EXPORT("rom_start") std::size_t rom_start()
{
    return found.rom_start;
}

/// Where in the card image the last program found ends: its last non-zero byte.
ROMSIFT_EXPORT("last_data") std::size_t last_data()
{
    return found.last_data;
}

/// Reads the directory of the card in the card buffer's first `loaded` bytes,
/// when they are the whole file. Returns whether the file holds a card; the
/// functions below then tell what its directory says.
ROMSIFT_EXPORT("read_card") bool read_card(std::size_t loaded, bool whole_file)
{
    if (!whole_file || loaded > CARD_IMAGE_SIZE) {
        return false;
    }
    const std::optional<romsift::CardDirectory> read = romsift::read_card_directory({card_image.data(), loaded});
    if (read) {
        directory = *read;
    }
    return read.has_value();
}

ROMSIFT_EXPORT("card_offset") std::size_t card_offset()
{
    return directory.card_offset;
}

/// DirectoryProblem bits.
ROMSIFT_EXPORT("directory_problems") unsigned directory_problems()
{
    return directory.problems;
}

/// The block's state, as romsift::BlockState's value.
ROMSIFT_EXPORT("block_state") unsigned block_state(std::size_t block)
{
    return static_cast<unsigned>(entry(block).state);
}

/// The first block of the save that the block belongs to, 0 for none.
ROMSIFT_EXPORT("block_save") unsigned block_save(std::size_t block)
{
    return entry(block).save;
}

/// The next block of the block's save as stored: 0 to 14 for blocks 1 to 15,
/// anything else for none.
ROMSIFT_EXPORT("block_next") unsigned block_next(std::size_t block)
{
    return entry(block).next_block;
}

/// The block's file name: zero-terminated ASCII, in the module's memory.
ROMSIFT_EXPORT("block_file_name") const char* block_file_name(std::size_t block)
{
    return entry(block).file_name.data();
}

} // extern "C"
