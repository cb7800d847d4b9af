// A PocketStation program's header, in its title frame: whether the
// PocketStation can load and list the program, and the menu icon that its icon
// list names. Read-only, over bytes in memory; every value read from a file is
// untrusted.
#pragma once

#include "card_format.h"
#include "flag_set.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace romsift {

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
                             "its icon flag is not 0x11 to 0x13: the PlayStation takes the save for a damaged one",
                             "Its icon flag is not one the PlayStation accepts (1 to 3 icon frames), so the console treats it as corrupt."},
    FlagName<ProgramProblem>{ProgramProblem::no_exec_icon, "no-exec-icon",
                             "its header lists no icon for the PocketStation's menu",
                             "Its header lists no icon for the PocketStation's menu."},
    FlagName<ProgramProblem>{ProgramProblem::entry_outside, "entry-outside",
                             "its entry point is not in its code: it cannot run",
                             "Its entry point is not in the program's code (it points into the header or past the end), so it cannot run."},
    FlagName<ProgramProblem>{ProgramProblem::icon_outside, "icon-outside",
                             "an icon its header lists has no frames or lies outside the program",
                             "An icon its header lists has no frames or lies outside the file."},
    FlagName<ProgramProblem>{ProgramProblem::name_not_p, "name-not-p",
                             "its name has no P as its 7th character: the PocketStation's menu does not list it",
                             "Its name on the card has no P as its 7th character, so the PocketStation's menu does not list it."},
};
static_assert(flags_in_order(PROGRAM_PROBLEM_NAMES), "every program problem has its name, in order");
static_assert(sentences_given(PROGRAM_PROBLEM_NAMES), "every program problem has the page's sentence");

/// True when `bytes` open with a program's title frame: TITLE_MARK, and
/// ROM_ID or ROM_ID_WITH_SNAPSHOT at ROM_ID_OFFSET.
bool is_program(std::span<const std::uint8_t> bytes);

/// Checks a program file (`program` starts with its title frame, "MCX0" or
/// "MCX1" at 0x52) as the PocketStation would load it. `name` is its
/// directory name, or nullptr when it has no directory entry.
ProgramProblems check_program(std::span<const std::uint8_t> program, const char* name);

/// A program's checks as check_program made them, with the name's check made
/// again for `name` (its name on another card): the header is not read again.
ProgramProblems with_name(ProgramProblems problems, const char* name);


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

} // namespace romsift
