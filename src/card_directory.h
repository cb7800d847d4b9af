// Reading a memory card's directory, for the page's map of a card: which
// save each block belongs to. Read-only and separate from the rule, which
// never looks at the directory; the command line does not use it.
//
// The card: 16 blocks of 8,192 bytes, each 64 frames of 128. Block 0 holds
// the header frame ("MC", zeros, an XOR check byte at 127) and one directory
// frame for each of blocks 1 to 15: a 32-bit little-endian state, the save's
// size, the next block of the save (0 to 14 for blocks 1 to 15, 0xFFFF for
// none), the save's file name (ASCII, zero-terminated) at 10, and the XOR of
// bytes 0 to 126 at 127. Every value read from it is untrusted.
#pragma once

#include "rom_extract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace romsift {

inline constexpr std::size_t CARD_SIZE = 131'072;      ///< a raw card image
inline constexpr std::size_t GME_HEADER_SIZE = 3'904;  ///< before the card in a .gme
inline constexpr std::size_t BLOCK_SIZE = 8'192;
inline constexpr std::size_t FRAME_SIZE = 128;
inline constexpr std::size_t SAVE_BLOCKS = 15; ///< blocks 1 to 15
inline constexpr std::uint16_t NO_NEXT_BLOCK = 0xFFFF;

enum class BlockState : std::uint8_t {
    free,           // 0xA0
    first,          // 0x51: in use, the first (or only) block of a save
    middle,         // 0x52
    last,           // 0x53
    deleted_first,  // 0xA1, 0xA2, 0xA3: the same three after the save was deleted
    deleted_middle,
    deleted_last,
    unknown,        // any other value
};

/// Directory problems, as bits.
enum DirectoryProblem : unsigned {
    header_checksum = 1U << 0,   ///< the header frame's check byte is wrong
    entry_checksum = 1U << 1,    ///< some directory frame's check byte is wrong
    unknown_state = 1U << 2,     ///< some state is not one listed above
    next_out_of_range = 1U << 3, ///< a chain names a next block that does not exist
    chain_loops = 1U << 4,       ///< a chain comes back to one of its own blocks
    chain_shared = 1U << 5,      ///< a chain runs into a block of another save
};

struct DirectoryEntry {
    BlockState state;
    std::uint32_t state_value;
    std::uint32_t save_size;
    std::uint16_t next_block; ///< as stored: 0 to 14 name blocks 1 to 15
    /// The first block (1 to 15) of the save this block belongs to by the
    /// directory's chains, 0 for none.
    std::uint8_t save;
    bool checksum_ok;
    std::array<char, 22> file_name; ///< up to 21 bytes, always zero-terminated
};

struct CardDirectory {
    std::size_t card_offset; ///< where the card starts in the file: 0, or GME_HEADER_SIZE
    std::array<DirectoryEntry, SAVE_BLOCKS> blocks; ///< blocks 1 to 15
    unsigned problems; ///< DirectoryProblem bits
};

/// The card in a whole file's bytes: a raw card (CARD_SIZE bytes, "MC" at 0)
/// or a .gme (CARD_IMAGE_SIZE bytes, "MC" at GME_HEADER_SIZE), with its
/// directory read. Nothing for any other file.
std::optional<CardDirectory> read_card_directory(CardBytes file);

} // namespace romsift
