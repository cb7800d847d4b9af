// Every PocketStation program an input file gives, and the name each gets on
// a card: what romsift-pack packs, romsift-unpack writes and the page shows.
// Functions over bytes in memory; the drivers own the files.
#pragma once

#include "card_report.h"
#include "card_format.h"
#include "single_save.h"
#include "rom_extract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace romsift {

/// Where a program came from.
enum class ProgramOrigin : std::uint8_t {
    card_save,   ///< a save on a card: its blocks in chain order, and its name
    single_save, ///< a single-save (.mcs) file: its blocks and name
    bare,        ///< a program file, taken whole
    cut,         ///< what romsift cuts from the file
};

struct Program {
    std::span<const std::uint8_t> bytes; ///< from its title frame on
    ProgramOrigin origin;
    SaveName name;     ///< the name it gets on a card: always one the PocketStation lists
    BlockList blocks;     ///< a card save's blocks, in chain order; empty otherwise
    ProgramProblems problems; ///< its header checked, with its own name where it has one
};

/// The programs of one file, in card order. A card holds at most one
/// program a block.
struct ProgramList {
    std::array<Program, SAVE_BLOCKS> programs{};
    std::size_t count = 0;

    [[nodiscard]] std::span<const Program> view() const { return std::span(programs).first(count); }
};

/// Every program a file gives, judged by its content:
/// - a single-save file (`single_save`, read whole by read_single_save): its
///   program, under its stored name; none for a game's save, or for a
///   single save refused;
/// - a program file: its .bin, as romsift would cut it (when only its start
///   was loaded, that start, whose size tells that it is larger than a card
///   holds);
/// - a whole card whose directory is sound: every live save whose first
///   block opens with a program's title frame, in card order; with none,
///   the deleted program save that the rule's cut starts, if there is one;
///   else none;
/// - any other file, a card with a damaged directory among them: the one
///   program romsift cuts.
/// `file` is the file's first bytes (at most CARD_IMAGE_SIZE), `file_name`
/// its name without folders as usable_file_name gives it, which names a
/// program file "NAME.bin" (or NAME with any other extension, or none) and a
/// save's blocks alone "NAME"; `cut` and `bin` are the rule's cut of it and
/// its ROM image, `report` the file read by report_card. Programs put
/// together from a card's blocks are laid out one after the other in
/// `scratch`. read_input_file() does all of this for a caller.
ProgramList list_programs(ByteView file, bool whole_file, std::string_view file_name, std::optional<RomLocation> cut,
                          std::span<const std::uint8_t> bin, const CardReport& report,
                          const std::optional<SingleSave>& single_save, ImageBuffer scratch);

/// The longest file name (without its folders) that can name a program:
/// more than a program's name and ".bin" hold.
inline constexpr std::size_t FILE_NAME_LIMIT = NAME_LENGTH + 7;

/// A file's name (without its folders) as list_programs takes it: itself
/// where it is printable ASCII of at most FILE_NAME_LIMIT bytes, else "".
std::string_view usable_file_name(std::string_view name);

/// The blocks a program of `size` bytes takes.
constexpr std::size_t blocks_for(std::size_t size)
{
    return (size + BLOCK_SIZE - 1) / BLOCK_SIZE;
}

/// True for a name a PocketStation lists: 7 to 20 printable ASCII characters,
/// no "?" or "*", "P" as the 7th.
bool listable_program_name(std::string_view name);
/// The same rule, in romsift-pack's words for a --name that breaks it.
inline constexpr std::string_view PROGRAM_NAME_RULE =
    "a program's name is 7 to 20 printable ASCII characters, without ? or *, with P as the 7th";

/// The name of a program that has none fit to list: "BISCPSP" and five
/// digits from its .bin's bytes (FNV-1a, modulo 100,000), the same for the
/// same program, whatever zeros follow it.
SaveName default_program_name(std::span<const std::uint8_t> program);

/// The name a program gets on a card. A single save's is its stored name,
/// byte for byte, as every save moved between cards keeps it. A card save's
/// own name of 7 to 20 characters a name may hold is kept with "P" as its
/// 7th; a program file named "NAME.bin" (any case) keeps NAME when the
/// PocketStation lists it; any other program gets the default name.
SaveName name_on_card(std::span<const std::uint8_t> program, ProgramOrigin origin, const SaveName& own_name,
                      std::string_view file_name);

/// A program's .bin alone: its bytes through their last non-zero byte,
/// zero-padded to a multiple of ROM_ALIGN, at the start of `out`; returns
/// its length. What romsift gives from a card holding only the program.
std::size_t program_bin(std::span<const std::uint8_t> program, ImageBuffer out);

/// A file name without its ".bin": a program's name made safe, and a number
/// when it must be told apart. Zero-terminated.
using FileStem = std::array<char, NAME_LENGTH + 8>;

/// The name each program's .bin gets in one folder, `stems[i]` for
/// `programs[i]`: its name on a card, made a file name that Linux and
/// Windows both take. The characters neither allows ("/\:*?"<>|", control
/// bytes, bytes above 0x7E) become "_", as does a leading dot; a name whose
/// part before its first dot is a device name of Windows (CON, PRN, AUX,
/// NUL, COM1 to COM9, LPT1 to LPT9, in any case) gets a leading "_". A stem
/// that one before it already has, in any case, gets "-2", "-3", ...
void file_stems(std::span<const Program> programs, std::span<FileStem> stems);
/// The same, for saves by their names.
void file_stems(std::span<const SaveName> names, std::span<FileStem> stems);
/// The same, for the saves of a card whose first blocks are `saves`:
/// romsift-unpack --mcs's file names for live_saves().
void file_stems(const CardDirectory& directory, const BlockList& saves, std::span<FileStem> stems);

} // namespace romsift
