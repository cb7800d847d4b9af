// The rule's cut, in card terms.
#include "card_report.h"

namespace romsift {

// Explains a cut in stages, each resting on the one before: find the card, read its directory,
// list the save blocks the cut overlaps, then match the cut's start to a save's first block. An
// early return leaves later fields at their defaults. Every path with a cut checks the program,
// but passes a name only once a save is matched.
CardReport report_card(ByteView file, bool whole_file, std::optional<RomLocation> cut,
                       std::span<const std::uint8_t> bin)
{
    CardReport report;
    report.card = whole_file ? find_card(file) : std::nullopt;
    if (!report.card) {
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
        // last_data is inclusive: in a raw card, a cut from 24,576 to 40,959 takes blocks 3 and 4,
        // as block 5 starts at 40,960.
        if (start <= cut->last_data && start + BLOCK_SIZE > cut->rom_start) {
            report.bin_blocks.push(number);
        }
    }
    // The program's own save: the one whose first block starts where it does.
    const bool at_block_start = cut->rom_start >= card_offset + BLOCK_SIZE && (cut->rom_start - card_offset) % BLOCK_SIZE == 0;
    const std::size_t first = at_block_start ? (cut->rom_start - card_offset) / BLOCK_SIZE : 0;
    // Zero is tested first, since block(0) would index out of range.
    if (first == 0 || report.directory.block(first).save_first != first) {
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
        // Chain 3, 5, 4 fails at i = 1, where 5 is not 3 + 1.
        if (report.program_blocks.numbers[i] != first + i) {
            report.notes.set(CardNote::not_in_order);
        }
    }
    for (const std::uint8_t number : report.bin_blocks.view()) {
        // Blocks in no save have save_first 0, so they count as others too.
        if (report.directory.block(number).save_first != first) {
            report.other_blocks.push(number);
        }
    }
    if (report.other_blocks.count > 0) {
        report.notes.set(CardNote::other_blocks);
    }
    report.program_problems = check_program(bin, first_entry.name.data());
    return report;
}

} // namespace romsift
