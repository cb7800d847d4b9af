// The card's directory in block 0: each save block's state, size, link and
// name, the saves' chains followed, and whether it is sound. Read-only, over
// bytes in memory; every value read from a file is untrusted.
#pragma once

#include "card_format.h"
#include "flag_set.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace romsift {

enum class BlockState : std::uint8_t {
    free,
    first, ///< the first (or only) block of a save in use
    middle,
    last,
    deleted_first, ///< the same three, after the save was deleted
    deleted_middle,
    deleted_last,
    unknown, ///< a value no card uses
};

/// Each state's name, as the page's JSON calls it, and the page's words for it.
struct BlockStateName {
    BlockState state;
    const char* name;
    const char* sentence;
};
inline constexpr std::array BLOCK_STATE_NAMES{
    BlockStateName{BlockState::free, "free", "free"},
    BlockStateName{BlockState::first, "first", "first block"},
    BlockStateName{BlockState::middle, "middle", "middle block"},
    BlockStateName{BlockState::last, "last", "last block"},
    BlockStateName{BlockState::deleted_first, "deleted-first", "deleted"},
    BlockStateName{BlockState::deleted_middle, "deleted-middle", "deleted"},
    BlockStateName{BlockState::deleted_last, "deleted-last", "deleted"},
    BlockStateName{BlockState::unknown, "unknown", "unknown state"},
};

/// The state's name for the page: "free", "first", "deleted-first", ...
const char* block_state_name(BlockState state);

/// Ways a directory is damaged.
enum class DirectoryProblem : unsigned {
    header_check_byte, ///< the header frame's check byte is wrong
    entry_check_byte,  ///< a directory entry's check byte is wrong
    unknown_state,     ///< a state is none a card uses
    next_out_of_range, ///< a live save's next link names no block
    chain_loops,       ///< a live save's chain comes back to one of its blocks
    chain_shared,      ///< a live save's chain enters a block another save holds (its first block included)
    chain_enters_free, ///< a live save's chain enters a block that is not a middle or last block of a save
    ends_on_middle,    ///< a live save's chain ends on a middle block
    last_links_on,     ///< a last block links to another
    stray_block,       ///< a block marked middle or last belongs to no live save
    size_mismatch,     ///< a first block's size is not its chain's length in bytes
    broken_list_check_byte, ///< a broken-frame list entry's check byte is wrong
    broken_frame_outside,   ///< a broken-frame list entry names a frame past the card
    count
};
using DirectoryProblems = FlagSet<DirectoryProblem>;
inline constexpr std::array DIRECTORY_PROBLEM_NAMES{
    FlagName<DirectoryProblem>{DirectoryProblem::header_check_byte, "header-check-byte", "the header's check byte is wrong",
                               "the card header's check byte is wrong"},
    FlagName<DirectoryProblem>{DirectoryProblem::entry_check_byte, "entry-check-byte", "a directory entry's check byte is wrong",
                               "some directory entries' check bytes are wrong"},
    FlagName<DirectoryProblem>{DirectoryProblem::unknown_state, "unknown-state", "a block has a state no card uses",
                               "some blocks have a state no card uses"},
    FlagName<DirectoryProblem>{DirectoryProblem::next_out_of_range, "next-out-of-range", "a save names a next block that does not exist",
                               "a save names a next block that does not exist"},
    FlagName<DirectoryProblem>{DirectoryProblem::chain_loops, "chain-loops", "a save's chain comes back on itself",
                               "a save's chain of blocks comes back on itself"},
    FlagName<DirectoryProblem>{DirectoryProblem::chain_shared, "chain-shared", "a save's chain runs into a block another save holds",
                               "a save's chain runs into a block another save holds"},
    FlagName<DirectoryProblem>{DirectoryProblem::chain_enters_free, "chain-enters-free", "a save's chain runs into a block that is no part of a save",
                               "a save's chain runs into a block that is not marked as part of a save"},
    FlagName<DirectoryProblem>{DirectoryProblem::ends_on_middle, "ends-on-middle", "a save's chain ends on a middle block",
                               "a save's chain ends on a block marked as a middle block"},
    FlagName<DirectoryProblem>{DirectoryProblem::last_links_on, "last-links-on", "a save's last block links on",
                               "a block marked as a save's last links on to another"},
    FlagName<DirectoryProblem>{DirectoryProblem::stray_block, "stray-block", "a block of a save belongs to none",
                               "a block marked as part of a save belongs to none"},
    FlagName<DirectoryProblem>{DirectoryProblem::size_mismatch, "size-mismatch", "a save's size does not match its chain of blocks",
                               "a save's size does not match its chain of blocks"},
    FlagName<DirectoryProblem>{DirectoryProblem::broken_list_check_byte, "broken-list-check-byte", "a broken-frame list entry's check byte is wrong",
                               "an entry of the broken-frame list has a wrong check byte"},
    FlagName<DirectoryProblem>{DirectoryProblem::broken_frame_outside, "broken-frame-outside", "the broken-frame list names a frame past the card",
                               "the broken-frame list names a frame past the end of the card"},
};
static_assert(flags_in_order(DIRECTORY_PROBLEM_NAMES), "every directory problem has its name, in order");
static_assert(sentences_given(DIRECTORY_PROBLEM_NAMES), "every directory problem has the page's sentence");

struct DirectoryEntry {
    BlockState state;
    std::uint32_t save_size;  ///< as stored; meaningful in a first block's entry
    std::uint16_t next_block; ///< as stored: 0 to 14 name blocks 1 to 15
    bool check_byte_ok;
    SaveName name; ///< as stored, up to its zero byte; always zero-terminated
    /// The first block (1 to 15) of the save this block belongs to by the
    /// directory's chains, 0 for none; and its place in that save's chain,
    /// 0 for the first block.
    std::uint8_t save_first;
    std::uint8_t place;
};

struct CardDirectory {
    std::array<DirectoryEntry, SAVE_BLOCKS> blocks; ///< blocks 1 to 15
    DirectoryProblems problems;                     ///< none: the directory is sound
    /// Blocks 1 to 15 that hold a frame the broken-frame list names: the
    /// PocketStation cannot map a replacement frame, so no new save goes there.
    std::array<bool, SAVE_BLOCKS> broken{};

    [[nodiscard]] const DirectoryEntry& block(std::size_t number) const { return blocks.at(number - 1); }
};

/// One directory entry, as stored in its 128-byte frame (an .mcs file opens
/// with one too); its `save` and `place` are left 0.
DirectoryEntry read_directory_entry(const std::uint8_t* frame);

/// Up to 15 block numbers, in a stated order.
struct BlockList {
    std::array<std::uint8_t, SAVE_BLOCKS> numbers{};
    std::size_t count = 0;

    void push(std::size_t number) { numbers.at(count++) = static_cast<std::uint8_t>(number); }
    [[nodiscard]] std::span<const std::uint8_t> view() const& { return std::span(numbers).first(count); }
    /// Not of a temporary: a loop over it would outlive the numbers.
    [[nodiscard]] std::span<const std::uint8_t> view() const&& = delete;
};

/// The blocks of the save whose first block is `first`, in chain order, as
/// the directory's walk found them (a deleted save's as far as its stale
/// chain goes).
BlockList save_blocks(const CardDirectory& directory, std::size_t first);

/// The first blocks of the live saves, in card order.
BlockList live_saves(const CardDirectory& directory);

/// Reads and judges the directory in block 0 of `card` (the card's bytes
/// from its start: at least BLOCK_SIZE of them). Live saves are followed
/// first, then deleted ones, whose stale chains end quietly where their
/// blocks have gone to another save.
CardDirectory read_directory(ByteView card);

} // namespace romsift
