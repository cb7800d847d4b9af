// The memory card module; see card.h and card_format.h for the layout.
#include "card.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string_view>

namespace romsift {
namespace {

// Matches the whole 32-bit value, so one stray bit anywhere in it gives `unknown`, which
// read_directory reports and no chain enters.
BlockState state_of(std::uint32_t value)
{
    switch (value) {
    case STATE_FREE: return BlockState::free;
    case STATE_FIRST: return BlockState::first;
    case STATE_MIDDLE: return BlockState::middle;
    case STATE_LAST: return BlockState::last;
    case STATE_FIRST + DELETED_OFFSET: return BlockState::deleted_first;
    case STATE_MIDDLE + DELETED_OFFSET: return BlockState::deleted_middle;
    case STATE_LAST + DELETED_OFFSET: return BlockState::deleted_last;
    default: return BlockState::unknown;
    }
}

// Follows the save whose first block is `first` (0 to 14 here), claiming its
// blocks in chain order, to the first link it cannot follow. A live save
// notes why its chain stopped there, and whether its size is its chain's. A
// deleted save's links may since have been reused: its chain ends quietly at
// the first block that is not a deleted middle or last block, or that a save
// already holds (its own included).
void follow_save(CardDirectory& directory, std::size_t first, bool live)
{
    auto& blocks = directory.blocks;
    // Saves are known by block number, index plus one, which leaves 0 free in `save_first` to mean
    // that no save holds the block.
    const auto save = static_cast<std::uint8_t>(first + 1);
    const BlockState middle = live ? BlockState::middle : BlockState::deleted_middle;
    const BlockState last = live ? BlockState::last : BlockState::deleted_last;
    std::optional<DirectoryProblem> broken;
    std::size_t block = first;
    std::size_t length = 1;
    blocks[block].save_first = save;
    blocks[block].place = 0;
    // Each turn that goes on claims a block nobody held, so even a hostile chain ends after at
    // most 14 further blocks.
    for (;;) {
        const std::uint16_t next = blocks[block].next_block;
        // The end mark is tested before the range: it names no block, so the range test would
        // report every ordinary chain end.
        if (next == NO_NEXT_BLOCK) {
            if (blocks[block].state == BlockState::middle) {
                broken = DirectoryProblem::ends_on_middle;
            }
            break;
        }
        if (blocks[block].state == BlockState::last) {
            broken = DirectoryProblem::last_links_on;
            break;
        }
        // Must come before the tests below, which index `blocks` with `next`.
        if (next >= SAVE_BLOCKS) {
            broken = DirectoryProblem::next_out_of_range;
            break;
        }
        // Own blocks are tested before other saves' blocks: `save` is never 0, so the next test
        // would call a loop a shared block.
        if (blocks[next].save_first == save) {
            broken = DirectoryProblem::chain_loops;
            break;
        }
        // Tested before the state, because read_directory has already given each live first block
        // its own number. Where block 1 links to index 3 and block 4 opens another live save, this
        // reports `chain_shared`, not `chain_enters_free`.
        if (blocks[next].save_first != 0) {
            broken = DirectoryProblem::chain_shared;
            break;
        }
        if (blocks[next].state != middle && blocks[next].state != last) {
            broken = DirectoryProblem::chain_enters_free;
            break;
        }
        block = next;
        blocks[block].save_first = save;
        // `length` counts the first block already, so the second block gets place 1 and the count
        // becomes 2. Places therefore have no gaps, which save_blocks relies on.
        blocks[block].place = static_cast<std::uint8_t>(length++);
    }
    if (!live) {
        return;
    }
    if (broken) {
        directory.problems.set(*broken);
    }
    // `length` counts only the blocks claimed, so a broken chain usually sets this as well: a save
    // stored as three blocks whose chain breaks after two has both problems. A stored size of 0
    // never matches.
    if (blocks[first].save_size != length * BLOCK_SIZE) {
        directory.problems.set(DirectoryProblem::size_mismatch);
    }
}

/// Reads `size` bytes at `at` of `bytes` that may run past its end: zero there.
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size)
{
    // Goes from the highest byte down, so the lowest ends up in the low bits: bytes 34 12
    // (hexadecimal) give 0x12, then 0x1234. Bytes past the end still shift in a zero, which keeps
    // the others at their proper weight.
    std::uint64_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = value << 8U | (at + i < bytes.size() ? bytes[at + i] : 0U);
    }
    return value;
}

/// The file offset of a mapped address, or nothing below the mapping.
std::optional<std::uint64_t> file_offset(std::uint64_t address)
{
    if (address < PROGRAM_BASE) {
        return std::nullopt;
    }
    return address - PROGRAM_BASE;
}

bool opens_with(std::span<const std::uint8_t> bytes, std::string_view mark)
{
    // The length is tested first because std::equal reads as many bytes as `mark` has, without a
    // bound on `bytes`.
    return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
}

} // namespace

const char* card_form_name(CardForm form)
{
    for (const CardContainer& container : CARD_CONTAINERS) {
        if (container.form == form) {
            return container.name;
        }
    }
    return "raw";
}

std::optional<CardFile> find_card(CardBytes file)
{
    for (const CardContainer& container : CARD_CONTAINERS) {
        // The exact size comes first: it guarantees that `card_offset` lies within the file, which
        // subspan needs. Both the container's own mark and the card's mark behind it must match.
        if (file.size() == container.card_offset + CARD_SIZE && opens_with(file, container.mark)
            && opens_with(file.subspan(container.card_offset), CARD_MARK)) {
            return CardFile{.form = container.form, .card_offset = container.card_offset};
        }
    }
    return std::nullopt;
}

const char* block_state_name(BlockState state)
{
    switch (state) {
    case BlockState::free: return "free";
    case BlockState::first: return "first";
    case BlockState::middle: return "middle";
    case BlockState::last: return "last";
    case BlockState::deleted_first: return "deleted-first";
    case BlockState::deleted_middle: return "deleted-middle";
    case BlockState::deleted_last: return "deleted-last";
    case BlockState::unknown: return "unknown";
    }
    // Reached only by a value outside the enumeration, as each enumerator returns above.
    return "unknown";
}

// Reads through a bare pointer, so the caller must provide a whole frame. A wrong check byte is
// only recorded: the fields are filled all the same, and read_directory still follows their links.
DirectoryEntry read_directory_entry(const std::uint8_t* frame)
{
    DirectoryEntry entry{};
    entry.state = state_of(read_u32(frame + ENTRY_STATE_AT));
    entry.save_size = read_u32(frame + ENTRY_SIZE_AT);
    entry.next_block = read_u16(frame + ENTRY_NEXT_AT);
    entry.check_byte_ok = frame_check_byte(frame) == frame[CHECK_BYTE];
    // `name` starts zeroed and has one byte more than NAME_LENGTH, so a name that fills its field
    // still ends in a zero.
    for (std::size_t i = 0; i < NAME_LENGTH && frame[ENTRY_NAME_AT + i] != 0; ++i) {
        entry.name[i] = static_cast<char>(frame[ENTRY_NAME_AT + i]);
    }
    return entry;
}

CardDirectory read_directory(CardBytes card)
{
    assert(card.size() >= BLOCK_SIZE);
    CardDirectory directory{};
    if (frame_check_byte(card.data()) != card[CHECK_BYTE]) {
        directory.problems.set(DirectoryProblem::header_check_byte);
    }
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        DirectoryEntry& entry = directory.blocks[i];
        // Frame 0 is the header, so the entry of block 1 is at byte 128 and that of block 15 at
        // byte 1920.
        entry = read_directory_entry(card.data() + (i + 1) * FRAME_SIZE);
        if (!entry.check_byte_ok) {
            directory.problems.set(DirectoryProblem::entry_check_byte);
        }
        if (entry.state == BlockState::unknown) {
            directory.problems.set(DirectoryProblem::unknown_state);
        }
    }
    // Live saves first, then deleted ones. Each kind of chain enters only
    // blocks of its own kind, so a stale chain never takes a live save's
    // block, whatever the order. Every live save holds its first block
    // before any chain is followed: a chain that runs into one is then
    // sharing a save's block wherever the two lie.
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        if (directory.blocks[i].state == BlockState::first) {
            directory.blocks[i].save_first = static_cast<std::uint8_t>(i + 1);
        }
    }
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        if (directory.blocks[i].state == BlockState::first) {
            follow_save(directory, i, true);
        }
    }
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        if (directory.blocks[i].state == BlockState::deleted_first) {
            follow_save(directory, i, false);
        }
    }
    for (const DirectoryEntry& entry : directory.blocks) {
        // Runs after all chains, when `save_first` is final. Leftover deleted middle and last
        // blocks are not counted, since a deleted chain may end early without damage.
        if ((entry.state == BlockState::middle || entry.state == BlockState::last) && entry.save_first == 0) {
            directory.problems.set(DirectoryProblem::stray_block);
        }
    }
    for (std::size_t i = 0; i < BROKEN_LIST_LENGTH; ++i) {
        const std::uint8_t* entry = card.data() + (BROKEN_LIST_FRAME + i) * FRAME_SIZE;
        const std::uint32_t frame = read_u32(entry);
        // The frame number is judged only when its check byte holds, so a corrupt entry marks no
        // block as broken.
        if (frame_check_byte(entry) != entry[CHECK_BYTE]) {
            directory.problems.set(DirectoryProblem::broken_list_check_byte);
        } else if (frame != NO_BROKEN_FRAME && frame >= BLOCK_COUNT * FRAMES_PER_BLOCK) {
            directory.problems.set(DirectoryProblem::broken_frame_outside);
        } else if (frame != NO_BROKEN_FRAME && frame >= FRAMES_PER_BLOCK) {
            // Frames of block 0 are in range but hold no save, so they are passed over; without
            // that test the index would wrap below zero. With 64 frames to a block, frame 200
            // gives 200 / 64 - 1 = 2, the index of block 3.
            directory.broken.at(frame / FRAMES_PER_BLOCK - 1) = true;
        }
    }
    return directory;
}

// `first` must be 1 to 15, since 0 would collect the blocks no save holds. Blocks are visited in
// card order but stored by place: for a chain 2, 5, 3 the visits are 2, 3, 5 and the list reads 2,
// 5, 3.
BlockList save_blocks(const CardDirectory& directory, std::size_t first)
{
    // A save's places run 0 to its length less one: each block goes to its own.
    BlockList blocks;
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        const DirectoryEntry& entry = directory.block(number);
        if (entry.save_first == first) {
            blocks.numbers.at(entry.place) = static_cast<std::uint8_t>(number);
            ++blocks.count;
        }
    }
    return blocks;
}

bool is_program(std::span<const std::uint8_t> bytes)
{
    // The size test also makes the subspan below valid.
    if (bytes.size() < ROM_ID_OFFSET + ROM_ID.size() || !opens_with(bytes, TITLE_MARK)) {
        return false;
    }
    const auto id = bytes.subspan(ROM_ID_OFFSET, ROM_ID.size());
    return std::equal(id.begin(), id.end(), ROM_ID.begin())
           || std::equal(id.begin(), id.end(), ROM_ID_WITH_SNAPSHOT.begin());
}

namespace {

/// Where a program's header puts its regions, by its own counts.
struct ProgramLayout {
    // All four are 64 bits wide and come from counts of one or two bytes, so the sums in
    // program_layout cannot wrap, whatever the header says.
    std::uint64_t icon_flag;
    std::uint64_t icon_count; ///< entries in the mono icon list
    std::uint64_t icon_list;  ///< its file offset
    std::uint64_t body;       ///< code and data, after the list
};

// Judges nothing: the offsets may lie past the program's end, and callers must compare them with
// its size before using them. A header cut short reads as zeros.
ProgramLayout program_layout(std::span<const std::uint8_t> program)
{
    ProgramLayout layout{};
    const auto byte_at = [&](std::size_t at) { return read_le(program, at, 1); };
    layout.icon_flag = byte_at(TITLE_ICON_FLAG_AT);
    layout.icon_count = byte_at(PROGRAM_ICON_COUNT_AT);
    // The header's regions, in file order; the body follows the icon list.
    const bool has_snapshot = byte_at(ROM_ID_OFFSET + 3) == ROM_ID_WITH_SNAPSHOT[3];
    // The function table is rounded up to whole frames: 1 to 128 bytes take one frame, 129 take
    // two, and an empty table takes none.
    const std::uint64_t function_table = (byte_at(PROGRAM_FUNCTION_COUNT_AT) * FUNCTION_ENTRY_SIZE + FRAME_SIZE - 1)
                                         / FRAME_SIZE * FRAME_SIZE;
    // Each region's size moves all that follow, so one wrong count in the header shifts both the
    // icon list and the body.
    layout.icon_list = FRAME_SIZE + (layout.icon_flag & ICON_FLAG_FRAMES) * FRAME_SIZE
                       + (has_snapshot ? SNAPSHOT_SIZE : 0) + function_table
                       + read_le(program, PROGRAM_VIEWER_ICONS_AT, 2) * MONO_ICON_FRAME_SIZE;
    layout.body = layout.icon_list + layout.icon_count * ICON_ENTRY_SIZE;
    return layout;
}

/// The frames an icon list entry names, when they lie in the program.
std::optional<MenuIcon> listed_icon(std::span<const std::uint8_t> program, std::uint64_t entry)
{
    // An entry holds its frame count in the first two bytes and the frames' mapped address at byte
    // 4. An entry past the program's end reads as zeros and so is refused for having no frames.
    const std::uint64_t frames = read_le(program, static_cast<std::size_t>(entry), 2);
    const std::optional<std::uint64_t> start = file_offset(read_le(program, static_cast<std::size_t>(entry + 4), 4));
    // `start` is tested before it is used. Frames that end exactly at the program's end are
    // accepted.
    if (frames == 0 || !start || *start + frames * MONO_ICON_FRAME_SIZE > program.size()) {
        return std::nullopt;
    }
    return MenuIcon{.frames = static_cast<std::size_t>(frames),
                    .bytes = program.subspan(static_cast<std::size_t>(*start),
                                             static_cast<std::size_t>(frames * MONO_ICON_FRAME_SIZE))};
}

} // namespace

// Every check runs whatever the earlier ones found, so one program can collect several problems.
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
    // With an empty list, a body past the end is no icon fault; `no_exec_icon` is already set and
    // the loop below does nothing. The count is one byte, so the loop makes at most 255 turns.
    if (layout.icon_count > 0 && layout.body > program.size()) {
        problems.set(ProgramProblem::icon_outside); // the list itself runs past the end
    } else {
        for (std::uint64_t i = 0; i < layout.icon_count; ++i) {
            if (!listed_icon(program, layout.icon_list + i * ICON_ENTRY_SIZE)) {
                problems.set(ProgramProblem::icon_outside);
            }
        }
    }
    // The length is tested first: a name too short to have the marked character is a fault, and
    // its bytes past the end are not read.
    if (name != nullptr && (std::strlen(name) <= NAME_PROGRAM_MARK_AT || name[NAME_PROGRAM_MARK_AT] != NAME_PROGRAM_MARK)) {
        problems.set(ProgramProblem::name_not_p);
    }
    return problems;
}

TitleFrame read_title_frame(std::span<const std::uint8_t> save)
{
    TitleFrame frame;
    const auto byte_at = [&](std::size_t at) { return static_cast<std::uint8_t>(read_le(save, at, 1)); };
    // The bound is tested before the byte, so a title that fills its field needs no zero byte.
    while (frame.title_length < TITLE_TEXT_SIZE && byte_at(TITLE_TEXT_AT + frame.title_length) != 0) {
        frame.title[frame.title_length] = byte_at(TITLE_TEXT_AT + frame.title_length);
        ++frame.title_length;
    }
    // A colour is 5 bits each of red (lowest), green and blue, widened to 8 bits.
    const auto widen = [](std::uint32_t five) { return (five << 3U) | (five >> 2U); };
    for (std::size_t entry = 0; entry < frame.palette.size(); ++entry) {
        const auto colour = static_cast<std::uint32_t>(read_le(save, TITLE_PALETTE_AT + 2 * entry, 2));
        // Only the exact value 0 is transparent: 0x8000 has the same black but becomes 0x000000FF,
        // opaque. Widening repeats the top bits at the bottom, so 31 becomes 255 and 16 becomes
        // 132; 0x001F gives 0xFF0000FF, full red.
        frame.palette[entry] = colour == 0 ? 0
                                           : widen(colour & 31U) << 24U | widen(colour >> 5U & 31U) << 16U
                                                 | widen(colour >> 10U & 31U) << 8U | 0xFFU;
    }
    // Four bits a pixel, the low nibble first.
    for (std::size_t pixel = 0; pixel < frame.icon.size(); ++pixel) {
        // The icon starts in the frame after the title frame. A byte 0xA3 gives 3 for the even
        // pixel and 10 for the odd one to its right.
        const std::uint8_t pair = byte_at(FRAME_SIZE + pixel / 2);
        frame.icon[pixel] = static_cast<std::uint8_t>((pixel % 2 == 0 ? pair : pair >> 4U) & 0x0FU);
    }
    return frame;
}

std::optional<MenuIcon> menu_icon(std::span<const std::uint8_t> program)
{
    const ProgramLayout layout = program_layout(program);
    // Needs room for the first entry only, so a program whose later entries are damaged still
    // shows its icon.
    if (layout.icon_count == 0 || layout.icon_list + ICON_ENTRY_SIZE > program.size()) {
        return std::nullopt;
    }
    return listed_icon(program, layout.icon_list);
}

bool mono_pixel_dark(std::span<const std::uint8_t> frame, std::size_t x, std::size_t y)
{
    // Each row is four bytes, with bit 0 the leftmost pixel: row 2 starts at byte 8. Neither the
    // coordinates nor the frame's length are checked, so the caller must keep `x` and `y` below 32
    // and pass a full frame.
    const std::uint32_t row = read_u32(frame.data() + y * (MONO_ICON_SIDE / 8));
    return (row >> x & 1U) != 0;
}

CardReport report_card(CardBytes file, bool whole_file, std::optional<RomLocation> cut,
                       std::span<const std::uint8_t> bin)
{
    CardReport report;
    // A larger file's first bytes could have exactly a card's size, so a file not held whole is
    // never taken for a card.
    report.card = whole_file ? find_card(file) : std::nullopt;
    if (!report.card) {
        // Without a card there is no directory name to judge, but the program's header is still
        // checked.
        if (cut) {
            report.program_problems = check_program(bin, nullptr);
        }
        return report;
    }
    const std::size_t card_offset = report.card->card_offset;
    report.directory = read_directory(file.subspan(card_offset));
    if (!report.directory.problems.empty()) {
        report.notes.set(CardNote::bad_directory);
    }
    if (!cut) {
        return report;
    }

    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        const std::size_t start = card_offset + number * BLOCK_SIZE;
        // Keeps each block that shares at least one byte with the cut. `last_data` is the last
        // byte itself, hence `<=`: a block that starts right on it counts.
        if (start <= cut->last_data && start + BLOCK_SIZE > cut->rom_start) {
            report.bin_blocks.push(number);
        }
    }
    // The program's own save: the one whose first block starts where it does.
    const bool at_block_start = cut->rom_start >= card_offset + BLOCK_SIZE && (cut->rom_start - card_offset) % BLOCK_SIZE == 0;
    // 0 stands for a program that starts off a block boundary or before block 1.
    const std::size_t first = at_block_start ? (cut->rom_start - card_offset) / BLOCK_SIZE : 0;
    // The test for 0 must come first, as `block(0)` would index out of range and throw. The second
    // test refuses a program that starts at a later block of a save, or at a block no save holds.
    if (first == 0 || report.directory.block(first).save_first != first) {
        // From here `program_first` stays 0 and `program_blocks` empty, while `bin_blocks` is
        // already filled.
        report.notes.set(CardNote::no_entry);
        report.program_problems = check_program(bin, nullptr);
        return report;
    }
    report.program_first = first;
    const DirectoryEntry& first_entry = report.directory.block(first);
    if (first_entry.state == BlockState::deleted_first) {
        report.notes.set(CardNote::deleted);
    }
    report.program_blocks = save_blocks(report.directory, first);
    for (std::size_t i = 0; i < report.program_blocks.count; ++i) {
        // In order means consecutive numbers from `first`: 2, 3, 4 passes, while 2, 4, 3 sets the
        // note.
        if (report.program_blocks.numbers[i] != first + i) {
            report.notes.set(CardNote::not_in_order);
        }
    }
    for (const std::uint8_t number : report.bin_blocks.view()) {
        // Blocks that no save holds have 0 here, so free blocks inside the cut count as others
        // too.
        if (report.directory.block(number).save_first != first) {
            report.other_blocks.push(number);
        }
    }
    if (report.other_blocks.count > 0) {
        report.notes.set(CardNote::other_blocks);
    }
    // The entry's name is always zero-terminated, as the strlen in check_program needs.
    report.program_problems = check_program(bin, first_entry.name.data());
    return report;
}

} // namespace romsift
