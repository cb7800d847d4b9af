// Single-save files: one save of a card, in one of the forms saves are
// traded in. Read for romsift-pack, romsift-unpack and the page, and written
// (as .mcs) for romsift-unpack --mcs and the page. Over bytes in memory; the
// drivers own the files.
#pragma once

#include "card_format.h"
#include "directory.h"
#include "rom_extract.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace romsift {

/// A save to put on a card.
struct NewSave {
    std::span<const std::uint8_t> bytes; ///< from its title frame on, at most SAVE_BLOCKS blocks
    SaveName name;                       ///< as the card will store it, byte for byte
    bool program = false;                ///< a PocketStation program
};

/// The forms of a single-save file, each told by its content.
enum class SingleSaveForm : std::uint8_t {
    mcs,      ///< .mcs and .ps1: the first block's directory frame, then the blocks
    header54, ///< .psx, .mcb, .mcx, .pda: a 54-byte header with the name, then the blocks
    raw,      ///< the blocks alone, named by the file: BASLUS-00001RPG
};

/// The 54-byte header form: the save's name, zero-ended, in its first
/// HEADER54_NAME_SIZE bytes; a title, zero-ended, up to HEADER54_SIZE; then
/// the blocks.
inline constexpr std::size_t HEADER54_SIZE = 54;
inline constexpr std::size_t HEADER54_NAME_SIZE = 0x15;

/// A single-save file read back: its save, or why it is refused.
struct SingleSave {
    enum class Fault : std::uint8_t {
        none,
        size_not_length,  ///< .mcs: its entry's size is not its blocks' length
        size_zero,        ///< .mcs: its entry's size is 0
        size_too_large,   ///< .mcs: its entry's size is more than a card holds
        not_whole_blocks, ///< header54, raw: its blocks are not whole
        too_many_blocks,  ///< header54: more blocks than a card holds
        name_unended,     ///< header54: no zero byte ends its name
        name_empty,       ///< header54: its name is empty
    } fault;
    SingleSaveForm form;
    NewSave save;
};

/// Whether `name` is a save's name as every card's names go: "B", then
/// "A", "E" or "I" (the region), then 10 to 18 printable ASCII characters
/// other than '?' and '*' (the product code, then the game's own part).
bool save_name_form(std::string_view name);

/// The save of a single-save file, whole in `file`: one that opens with a
/// first block's directory entry (.mcs); one whose blocks follow a 54-byte
/// header; or a save's blocks alone in a file named by `file_name` (its
/// name without folders) as save_name_form() has it, less its last
/// extension. Nothing for any other file, nor for a PocketStation program
/// file, whose name is judged by name_on_card().
std::optional<SingleSave> read_single_save(ByteView file, std::string_view file_name);

/// The name a file's name gives a save: the file's name less its last
/// extension.
std::string_view file_stem(std::string_view file_name);

/// A single-save file of the save whose first block is `first` on a sound
/// card: its first block's directory frame, with no next block and its
/// check byte made right, then its blocks in chain order, written to the
/// start of `out`; returns its size.
std::size_t single_save_file(CardView card, const CardDirectory& directory, std::size_t first, ImageBuffer out);

} // namespace romsift
