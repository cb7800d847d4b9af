// A PocketStation program's header: its checks and its menu icon.
#include "program_header.h"
#include "read_bytes.h"
#include "title_frame.h"

#include <algorithm>
#include <cstring>

namespace romsift {

namespace {

/// The file offset of a mapped address, or nothing below the mapping.
std::optional<std::uint64_t> file_offset(std::uint64_t address)
{
    // The subtraction is unsigned and would wrap to a huge offset below the base. There is no
    // upper check here: callers compare the result with the program's size.
    if (address < PROGRAM_BASE) {
        return std::nullopt;
    }
    return address - PROGRAM_BASE;
}

} // namespace

bool is_program(std::span<const std::uint8_t> bytes)
{
    // The size comes first, so that the subspan below stays within `bytes`.
    if (bytes.size() < ROM_ID_OFFSET + ROM_ID.size() || !has_title_frame(bytes)) {
        return false;
    }
    const auto id = bytes.subspan(ROM_ID_OFFSET, ROM_ID.size());
    return std::equal(id.begin(), id.end(), ROM_ID.begin())
           || std::equal(id.begin(), id.end(), ROM_ID_WITH_SNAPSHOT.begin());
}

namespace {

/// Where a program's header puts its regions, by its own counts.
struct ProgramLayout {
    std::uint64_t icon_flag;
    std::uint64_t icon_count; ///< entries in the mono icon list
    std::uint64_t icon_list;  ///< its file offset
    std::uint64_t body;       ///< code and data, after the list
};

// Adds up the sizes the header claims without comparing them with the program's length; callers
// must do so before reading at these offsets. The counts are one or two bytes wide, so the 64-bit
// sums cannot overflow.
ProgramLayout program_layout(std::span<const std::uint8_t> program)
{
    ProgramLayout layout{};
    const auto byte_at = [&](std::size_t at) { return read_le(program, at, 1); };
    layout.icon_flag = byte_at(TITLE_ICON_FLAG_AT);
    layout.icon_count = byte_at(PROGRAM_ICON_COUNT_AT);
    // The header's regions, in file order; the body follows the icon list.
    const bool has_snapshot = byte_at(ROM_ID_OFFSET + 3) == ROM_ID_WITH_SNAPSHOT[3];
    // Rounded up to whole frames: with 128-byte frames, a table of 130 bytes takes 256, and an
    // empty one takes none.
    const std::uint64_t function_table = (byte_at(PROGRAM_FUNCTION_COUNT_AT) * FUNCTION_ENTRY_SIZE + FRAME_SIZE - 1)
                                         / FRAME_SIZE * FRAME_SIZE;
    // The flag's masked part is the number of icon frames, so 0x12 adds two after the title frame.
    // A flag out of range is still used here; check_program reports it.
    layout.icon_list = FRAME_SIZE + (layout.icon_flag & ICON_FLAG_FRAMES) * FRAME_SIZE
                       + (has_snapshot ? SNAPSHOT_SIZE : 0) + function_table
                       + read_le(program, PROGRAM_VIEWER_ICONS_AT, 2) * MONO_ICON_FRAME_SIZE;
    layout.body = layout.icon_list + layout.icon_count * ICON_ENTRY_SIZE;
    return layout;
}

/// The frames an icon list entry names, when they lie in the program.
std::optional<MenuIcon> listed_icon(std::span<const std::uint8_t> program, std::uint64_t entry)
{
    // An entry holds a two-byte frame count and, four bytes in, a four-byte mapped address. The
    // caller has made sure that the entry itself lies in the program.
    const std::uint64_t frames = read_le(program, static_cast<std::size_t>(entry), 2);
    const std::optional<std::uint64_t> start = file_offset(read_le(program, static_cast<std::size_t>(entry + 4), 4));
    // Frames that end exactly at the program's end are accepted.
    if (frames == 0 || !start || *start + frames * MONO_ICON_FRAME_SIZE > program.size()) {
        return std::nullopt;
    }
    return MenuIcon{.frames = static_cast<std::size_t>(frames),
                    .bytes = program.subspan(static_cast<std::size_t>(*start),
                                             static_cast<std::size_t>(frames * MONO_ICON_FRAME_SIZE))};
}

} // namespace

// Gathers every fault instead of stopping at the first, so one program can have several flags set.
ProgramProblems check_program(std::span<const std::uint8_t> program, const char* name)
{
    ProgramProblems problems;
    const ProgramLayout layout = program_layout(program);
    if (layout.icon_flag < ICON_FLAG_LOWEST || layout.icon_flag > ICON_FLAG_HIGHEST) {
        problems.set(ProgramProblem::icon_flag);
    }
    if (layout.icon_count == 0) {
        problems.set(ProgramProblem::no_exec_icon);
    }
    // Bit 0 of an ARM entry address selects Thumb code and is no part of the location, so it is
    // cleared before the comparison.
    const std::optional<std::uint64_t> entry = file_offset(read_le(program, PROGRAM_ENTRY_AT, 4) & ~std::uint64_t{1});
    if (!entry || *entry < layout.body || *entry >= program.size()) {
        problems.set(ProgramProblem::entry_outside);
    }
    // `body` is also the end of the icon list, so this test keeps the loop from reading entries
    // past the program. An empty list is left to no_exec_icon alone.
    if (layout.icon_count > 0 && layout.body > program.size()) {
        problems.set(ProgramProblem::icon_outside); // the list itself runs past the end
    } else {
        for (std::uint64_t i = 0; i < layout.icon_count; ++i) {
            if (!listed_icon(program, layout.icon_list + i * ICON_ENTRY_SIZE)) {
                problems.set(ProgramProblem::icon_outside);
            }
        }
    }
    return with_name(problems, name);
}

ProgramProblems with_name(ProgramProblems problems, const char* name)
{
    // Cleared first, because `problems` may come from a check under another name. With nullptr it
    // stays clear.
    problems.reset(ProgramProblem::name_not_p);
    // The length is tested before the character is read: a six-character name has no 7th and gets
    // the flag. `name` must end in a zero byte.
    if (name != nullptr && (std::strlen(name) <= NAME_PROGRAM_MARK_AT || name[NAME_PROGRAM_MARK_AT] != NAME_PROGRAM_MARK)) {
        problems.set(ProgramProblem::name_not_p);
    }
    return problems;
}

std::optional<MenuIcon> menu_icon(std::span<const std::uint8_t> program)
{
    const ProgramLayout layout = program_layout(program);
    // Needs just the first entry to fit, so a program whose list runs past its end can still show
    // an icon although check_program faults it.
    if (layout.icon_count == 0 || layout.icon_list + ICON_ENTRY_SIZE > program.size()) {
        return std::nullopt;
    }
    return listed_icon(program, layout.icon_list);
}

bool mono_pixel_dark(std::span<const std::uint8_t> frame, std::size_t x, std::size_t y)
{
    // A row is 32 / 8 = 4 bytes, so row 3 starts at byte 12. Column x is bit x of the row's value,
    // with column 0 in the lowest bit. `x` and `y` must be below 32 and `frame` a whole frame, as
    // nothing is checked here.
    const std::uint32_t row = read_u32(frame.data() + y * (MONO_ICON_SIDE / 8));
    return (row >> x & 1U) != 0;
}

} // namespace romsift
