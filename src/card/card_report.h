// What a file holds in card terms, beside the rule's cut: the card and its
// directory, the program's own blocks, the blocks in the .bin, and notes on
// the cut. Read-only, over bytes in memory; every value read from a file is
// untrusted.
#pragma once

#include "card_file.h"
#include "directory.h"
#include "flag_set.h"
#include "program_header.h"
#include "rom_extract.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>

namespace romsift {

enum class CardNote : unsigned {
    bad_directory, ///< the directory has problems
    no_entry,      ///< no save of the directory starts where the program does
    deleted,       ///< the program lies in a deleted save
    not_in_order,  ///< its blocks, in chain order, are not one run in card order
    other_blocks,  ///< the .bin holds blocks that are not the program's
    count
};
using CardNotes = FlagSet<CardNote>;
/// The page's sentences fill in "{problems}" (the directory's problems, in
/// their sentences), "{chain}" (the program's blocks in chain order),
/// "{first}" (the first of them) and "{blocks}" (the blocks named, with
/// the saves they hold).
inline constexpr std::array CARD_NOTE_NAMES{
    FlagName<CardNote>{CardNote::bad_directory, "bad-directory", nullptr,
                       "The card's directory is damaged: {problems}. What it says about the blocks in the map may be wrong."},
    FlagName<CardNote>{CardNote::no_entry, "no-entry", nullptr,
                       "The card's directory lists no save that starts where the program starts, so nothing here can "
                       "tell which blocks are the program's."},
    FlagName<CardNote>{CardNote::deleted, "deleted", nullptr,
                       "The program found lies in blocks the directory marks as deleted."},
    FlagName<CardNote>{CardNote::not_in_order, "not-in-order", nullptr,
                       "The program's blocks, in the order its directory links them ({chain}), are not one run in "
                       "card order, so the .bin, cut from block {first} onwards, is not a working program."},
    FlagName<CardNote>{CardNote::other_blocks, "other-blocks", nullptr,
                       "The .bin also holds blocks that are not the program's: {blocks}."},
};
static_assert(flags_in_order(CARD_NOTE_NAMES), "every card note has its name, in order");
static_assert(sentences_given(CARD_NOTE_NAMES), "every card note has the page's sentence");

/// What a file holds, in card terms, beside what the rule cut from it.
struct CardReport {
    std::optional<CardFile> card; ///< the file holds a whole card
    CardDirectory directory;      ///< when it does
    /// The program's first block by the directory, 0 when no save starts
    /// where the program does (or the file holds no card).
    std::size_t program_first = 0;
    BlockList program_blocks; ///< the program's own blocks, in chain order
    BlockList bin_blocks;     ///< the save blocks whose bytes are in the .bin, in card order
    BlockList other_blocks;   ///< those of them that are not the program's
    CardNotes notes;
    ProgramProblems program_problems; ///< of the .bin, as the user gets it

    /// A whole card whose directory is sound: one saves can go onto and come off.
    [[nodiscard]] bool sound_card() const { return card && directory.problems.empty(); }
};

/// Explains the rule's cut of a file: `file` is the file's first bytes (at
/// most CARD_IMAGE_SIZE), `whole_file` whether they are all of it, `cut`
/// where the rule found the program (nothing: none) and `bin` the ROM image
/// it built.
CardReport report_card(ByteView file, bool whole_file, std::optional<RomLocation> cut,
                       std::span<const std::uint8_t> bin);

} // namespace romsift
