// Single-save files (.mcs, and .ps1 by content): one save of a card, its
// first block's directory entry and then its blocks in chain order. Read
// for romsift-pack and the page, written for romsift-unpack --mcs and the
// page. Over bytes in memory; the drivers own the files.
#pragma once

#include "card_format.h"
#include "directory.h"
#include "rom_extract.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace romsift {

/// A save to put on a card.
struct NewSave {
    std::span<const std::uint8_t> bytes; ///< from its title frame on, at most SAVE_BLOCKS blocks
    SaveName name;                       ///< as the card will store it, byte for byte
    bool program = false;                ///< a PocketStation program
};

/// A single-save file read back: its save, or why it is refused.
struct SingleSave {
    enum class Fault : std::uint8_t { none, size_not_length, size_zero, size_too_large } fault;
    NewSave save;
};

/// The save of a single-save file: one that opens with a first block's
/// directory entry. Nothing for any other file.
std::optional<SingleSave> read_single_save(ByteView file);

/// A single-save file of the save whose first block is `first` on a sound
/// card: its first block's directory frame, with no next block and its
/// check byte made right, then its blocks in chain order, written to the
/// start of `out`; returns its size.
std::size_t single_save_file(CardView card, const CardDirectory& directory, std::size_t first, ImageBuffer out);

} // namespace romsift
