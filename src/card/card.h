// The memory card module: which files hold a whole card, what the card's
// directory says and whether it is sound, whether a PocketStation program's
// header can run, what a save's title frame and a program's menu icon show,
// and what the rule's cut holds in card terms. Read-only functions over
// bytes in memory; every value read from a file is untrusted. The command
// line's rule never uses any of it.
#pragma once

#include "card_format.h"
#include "flag_set.h"
#include "rom_extract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace romsift {

// ---- Files that hold a card ----

/// The form's name as files and the page call it: "raw", "gme", "vgs", "vmp".
const char* card_form_name(CardForm form);

struct CardFile {
    CardForm form;
    std::size_t card_offset; ///< where the card starts in the file
};

/// The whole card in a whole file's bytes, told by the file's size and its
/// first bytes, never by its name. Nothing for any other file.
std::optional<CardFile> find_card(CardBytes file);

// ---- The directory ----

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
    FlagName<DirectoryProblem>{DirectoryProblem::header_check_byte, "header-check-byte", "the header's check byte is wrong"},
    FlagName<DirectoryProblem>{DirectoryProblem::entry_check_byte, "entry-check-byte",
                               "a directory entry's check byte is wrong"},
    FlagName<DirectoryProblem>{DirectoryProblem::unknown_state, "unknown-state", "a block has a state no card uses"},
    FlagName<DirectoryProblem>{DirectoryProblem::next_out_of_range, "next-out-of-range",
                               "a save names a next block that does not exist"},
    FlagName<DirectoryProblem>{DirectoryProblem::chain_loops, "chain-loops", "a save's chain comes back on itself"},
    FlagName<DirectoryProblem>{DirectoryProblem::chain_shared, "chain-shared",
                               "a save's chain runs into a block another save holds"},
    FlagName<DirectoryProblem>{DirectoryProblem::chain_enters_free, "chain-enters-free",
                               "a save's chain runs into a block that is no part of a save"},
    FlagName<DirectoryProblem>{DirectoryProblem::ends_on_middle, "ends-on-middle",
                               "a save's chain ends on a middle block"},
    FlagName<DirectoryProblem>{DirectoryProblem::last_links_on, "last-links-on", "a save's last block links on"},
    FlagName<DirectoryProblem>{DirectoryProblem::stray_block, "stray-block", "a block of a save belongs to none"},
    FlagName<DirectoryProblem>{DirectoryProblem::size_mismatch, "size-mismatch",
                               "a save's size does not match its chain of blocks"},
    FlagName<DirectoryProblem>{DirectoryProblem::broken_list_check_byte, "broken-list-check-byte",
                               "a broken-frame list entry's check byte is wrong"},
    FlagName<DirectoryProblem>{DirectoryProblem::broken_frame_outside, "broken-frame-outside",
                               "the broken-frame list names a frame past the card"},
};
static_assert(flags_in_order(DIRECTORY_PROBLEM_NAMES), "every directory problem has its name, in order");

struct DirectoryEntry {
    BlockState state;
    std::uint32_t save_size;  ///< as stored; meaningful in a first block's entry
    std::uint16_t next_block; ///< as stored: 0 to 14 name blocks 1 to 15
    bool check_byte_ok;
    std::array<char, NAME_LENGTH + 1> name; ///< as stored, up to its zero byte; always zero-terminated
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

/// Reads and judges the directory in block 0 of `card` (the card's bytes
/// from its start: at least BLOCK_SIZE of them). Live saves are followed
/// first, then deleted ones, whose stale chains end quietly where their
/// blocks have gone to another save.
CardDirectory read_directory(CardBytes card);

// ---- The program ----

/// Faults of a PocketStation program that keep it from running or from
/// being listed.
enum class ProgramProblem : unsigned {
    icon_flag,     ///< the title frame's icon flag is not 0x11 to 0x13
    no_exec_icon,  ///< the mono icon list is empty
    entry_outside, ///< the entry point is not in the body, after the header's regions
    icon_outside,  ///< a listed icon has no frames, or lies outside the file
    name_not_p,    ///< the directory name's 7th character is not "P"
    count
};
using ProgramProblems = FlagSet<ProgramProblem>;
inline constexpr std::array PROGRAM_PROBLEM_NAMES{
    FlagName<ProgramProblem>{ProgramProblem::icon_flag, "icon-flag",
                             "its icon flag is not 0x11 to 0x13: the PlayStation takes the save for a damaged one"},
    FlagName<ProgramProblem>{ProgramProblem::no_exec_icon, "no-exec-icon",
                             "its header lists no icon for the PocketStation's menu"},
    FlagName<ProgramProblem>{ProgramProblem::entry_outside, "entry-outside",
                             "its entry point is not in its code: it cannot run"},
    FlagName<ProgramProblem>{ProgramProblem::icon_outside, "icon-outside",
                             "an icon its header lists has no frames or lies outside the program"},
    FlagName<ProgramProblem>{ProgramProblem::name_not_p, "name-not-p",
                             "its name has no P as its 7th character: the PocketStation's menu does not list it"},
};
static_assert(flags_in_order(PROGRAM_PROBLEM_NAMES), "every program problem has its name, in order");

/// True when `bytes` open with a program's title frame: TITLE_MARK, and
/// ROM_ID or ROM_ID_WITH_SNAPSHOT at ROM_ID_OFFSET.
bool is_program(std::span<const std::uint8_t> bytes);

/// Checks a program file (`program` starts with its title frame, "MCX0" or
/// "MCX1" at 0x52) as the PocketStation would load it. `name` is its
/// directory name, or nullptr when it has no directory entry.
ProgramProblems check_program(std::span<const std::uint8_t> program, const char* name);

// ---- What a save and a program show ----

/// A save's title frame as the console shows it: the title's bytes
/// (Shift-JIS, up to the first zero byte) and the first frame of the colour
/// icon, as pixels of its 16-colour palette.
struct TitleFrame {
    std::array<std::uint8_t, TITLE_TEXT_SIZE> title{};
    std::size_t title_length = 0;
    /// 0xRRGGBBAA; the colour 0x0000 is transparent, as the console draws it.
    std::array<std::uint32_t, 16> palette{};
    /// Row by row from the top left: each pixel's palette entry, 0 to 15.
    std::array<std::uint8_t, COLOUR_ICON_SIDE * COLOUR_ICON_SIDE> icon{};
};

/// Reads the title frame that opens `save` (zero where it runs past the end).
TitleFrame read_title_frame(std::span<const std::uint8_t> save);

/// The icon the PocketStation's menu shows for a program: the first entry
/// of its mono icon list, `frames` frames of 32 x 32 pixels at one bit a
/// pixel, shown in turn.
struct MenuIcon {
    std::size_t frames;
    std::span<const std::uint8_t> bytes; ///< frames x MONO_ICON_FRAME_SIZE, within the program
};

/// The program's menu icon; nothing when its icon list has no entry, or the
/// entry's frames are none or lie outside the program.
std::optional<MenuIcon> menu_icon(std::span<const std::uint8_t> program);

/// Whether the pixel at column `x`, row `y` (0 to 31, from the top left) of
/// a mono icon frame is dark.
bool mono_pixel_dark(std::span<const std::uint8_t> frame, std::size_t x, std::size_t y);

// ---- The rule's cut, in card terms ----

enum class CardNote : unsigned {
    bad_directory, ///< the directory has problems
    no_entry,      ///< no save of the directory starts where the program does
    deleted,       ///< the program lies in a deleted save
    not_in_order,  ///< its blocks, in chain order, are not one run in card order
    other_blocks,  ///< the .bin holds blocks that are not the program's
    count
};
using CardNotes = FlagSet<CardNote>;
inline constexpr std::array CARD_NOTE_NAMES{
    FlagName<CardNote>{CardNote::bad_directory, "bad-directory"},
    FlagName<CardNote>{CardNote::no_entry, "no-entry"},
    FlagName<CardNote>{CardNote::deleted, "deleted"},
    FlagName<CardNote>{CardNote::not_in_order, "not-in-order"},
    FlagName<CardNote>{CardNote::other_blocks, "other-blocks"},
};
static_assert(flags_in_order(CARD_NOTE_NAMES), "every card note has its name, in order");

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
};

/// Explains the rule's cut of a file: `file` is the file's first bytes (at
/// most CARD_IMAGE_SIZE), `whole_file` whether they are all of it, `cut`
/// where the rule found the program (nothing: none) and `bin` the ROM image
/// it built.
CardReport report_card(CardBytes file, bool whole_file, std::optional<RomLocation> cut,
                       std::span<const std::uint8_t> bin);

} // namespace romsift
