// Putting a PocketStation program on a freshly formatted memory card: the
// program an input file holds, its name, and the card image's bytes.
// Functions over bytes in memory; the driver owns the files.
#pragma once

#include "card.h"
#include "card_format.h"
#include "rom_extract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace romsift {

enum class PackForm : std::uint8_t {
    raw, ///< the card alone, CARD_SIZE bytes
    gme, ///< the card after a .gme header, CARD_IMAGE_SIZE bytes
};

using ProgramName = std::array<char, NAME_LENGTH + 1>; ///< zero-terminated

/// Where the program to pack came from.
enum class ProgramOrigin : std::uint8_t {
    card_save,   ///< a card's directory entry: its blocks in chain order, and its name
    single_save, ///< a single-save (.mcs) file: its blocks and name
    bare,        ///< a program file, taken whole
    cut,         ///< what romsift cuts from the file
};

struct ProgramToPack {
    std::span<const std::uint8_t> bytes; ///< from its title frame on
    ProgramName name;                    ///< its own name; empty when it has none
    ProgramOrigin origin;
};

/// The program in a file's first bytes (`whole_file`: all of it), judged by
/// content; `scratch` holds it where it must be put together. Nothing when
/// the file holds no program.
std::optional<ProgramToPack> find_program_to_pack(CardBytes file, bool whole_file,
                                                  std::span<std::uint8_t, CARD_IMAGE_SIZE> scratch);

/// The same, for a caller that has already cut the file by the rule (`cut`,
/// and the ROM image `bin`) and read it (`report`, from report_card).
/// `scratch` may hold `bin`: it is overwritten only where the program is put
/// together from a card's blocks instead.
std::optional<ProgramToPack> find_program_to_pack(CardBytes file, bool whole_file, std::optional<RomLocation> cut,
                                                  std::span<const std::uint8_t> bin, const CardReport& report,
                                                  std::span<std::uint8_t, CARD_IMAGE_SIZE> scratch);

/// The blocks a program of `size` bytes takes.
constexpr std::size_t blocks_for(std::size_t size)
{
    return (size + BLOCK_SIZE - 1) / BLOCK_SIZE;
}

/// True for a name a PocketStation program may have on a card: 1 to 20
/// printable ASCII characters, no "?" or "*", "P" as the 7th.
bool acceptable_program_name(std::string_view name);

/// The name of a program that has none: "BISCPSP" and five digits from its
/// bytes (FNV-1a, modulo 100,000), the same for the same program.
ProgramName default_program_name(std::span<const std::uint8_t> program);

/// The name a program gets on the card when none is chosen: its own, or
/// the default.
ProgramName name_on_card(const ProgramToPack& program);

/// The size of a card image of the form.
constexpr std::size_t packed_size(PackForm form)
{
    return form == PackForm::gme ? CARD_IMAGE_SIZE : CARD_SIZE;
}

/// Writes a freshly formatted card holding `program` (1 to SAVE_BLOCKS
/// blocks' worth) as its one save, named `name` (at most NAME_LENGTH
/// characters), to the start of `out`; returns packed_size(form).
std::size_t pack_card(std::span<const std::uint8_t> program, std::string_view name, PackForm form,
                      std::span<std::uint8_t, CARD_IMAGE_SIZE> out);

} // namespace romsift
