// Fuzz target for the card module's directory reader and its report of a
// card. The input is a card's block 0 (its header and directory), or the
// start of a .gme whose card holds "MC" at 3,904, zero beyond a shorter
// input; CI gives at most 8 KiB, which hold a .gme's directory too. It is read on its own, in a
// buffer of exactly one block, so that AddressSanitizer stops any read
// outside it, and then as the card in a whole file of each form.
//
// The checks are properties of a card, not a second reader: every block a
// save holds is reached from its first block by next links, in its place; a
// live save's states run first, middle..., last; places are never shared;
// and a sound verdict holds only when every check byte, state, link and
// size is right and every block in use belongs to a live save.
#include "card_report.h"
#include "fuzz_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace {

using namespace romsift;
using romsift::fuzz::check;

bool is_live(BlockState state)
{
    return state == BlockState::first || state == BlockState::middle || state == BlockState::last;
}

bool is_deleted(BlockState state)
{
    return state == BlockState::deleted_first || state == BlockState::deleted_middle || state == BlockState::deleted_last;
}

// Byte 127 of a frame is the XOR of the others: the XOR of all 128 is zero.
ORACLE bool frame_sums_to_zero(const std::uint8_t* frame)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < FRAME_SIZE; ++i) {
        sum ^= frame[i];
    }
    return sum == 0;
}

ORACLE void check_directory(const std::uint8_t* block0, const CardDirectory& directory)
{
    bool every_frame_sums = frame_sums_to_zero(block0);
    bool every_state_known = true;
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        every_frame_sums = every_frame_sums && frame_sums_to_zero(block0 + number * FRAME_SIZE);
        every_state_known = every_state_known && directory.block(number).state != BlockState::unknown;
        check(directory.block(number).save_first <= SAVE_BLOCKS, "a block's save is no block");
    }

    const bool sound = directory.problems.empty();
    check(!sound || every_frame_sums, "a wrong check byte passed as sound");
    check(!sound || every_state_known, "an unknown state passed as sound");

    for (std::size_t save = 1; save <= SAVE_BLOCKS; ++save) {
        // The save's blocks by place; no place held twice, none skipped.
        std::array<std::size_t, SAVE_BLOCKS> at_place{};
        std::size_t length = 0;
        for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
            const DirectoryEntry& entry = directory.block(number);
            if (entry.save_first != save) {
                continue;
            }
            check(entry.place < SAVE_BLOCKS && at_place[entry.place] == 0, "two blocks in one place of a save");
            at_place[entry.place] = number;
            ++length;
        }
        const BlockState first_state = directory.block(save).state;
        if (first_state == BlockState::first || first_state == BlockState::deleted_first) {
            check(length >= 1 && at_place[0] == save, "a save's first block is not its own");
        }
        if (length == 0) {
            continue;
        }
        const bool live = first_state == BlockState::first;
        check(live || first_state == BlockState::deleted_first, "blocks held by a block that starts no save");
        for (std::size_t place = 0; place < length; ++place) {
            check(at_place[place] != 0, "a save's places skip one");
            const DirectoryEntry& entry = directory.block(at_place[place]);
            check(live ? is_live(entry.state) : is_deleted(entry.state), "a save holds a block of the other kind");
            if (place > 0) {
                check(entry.state != BlockState::first && entry.state != BlockState::deleted_first,
                      "a save holds another save's first block");
                check(directory.block(at_place[place - 1]).next_block + 1U == at_place[place],
                      "a save holds a block its chain does not link to");
            }
        }
        if (live && sound) {
            const DirectoryEntry& last = directory.block(at_place[length - 1]);
            check(last.next_block == NO_NEXT_BLOCK, "a sound save's chain links on past its last block");
            check(length == 1 || last.state == BlockState::last, "a sound save does not end on a last block");
            for (std::size_t place = 1; place + 1 < length; ++place) {
                check(directory.block(at_place[place]).state == BlockState::middle, "a sound save's middle is not middle");
            }
            check(directory.block(save).save_size == length * BLOCK_SIZE, "a sound save's size is not its length");
        }
    }
    if (sound) {
        for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
            const DirectoryEntry& entry = directory.block(number);
            check(!is_live(entry.state) || entry.save_first != 0, "a block in use belongs to no save on a sound card");
        }
    }
}

ORACLE void check_report(const CardReport& report, std::optional<RomLocation> cut)
{
    check(report.notes.has(CardNote::bad_directory) == !report.directory.problems.empty(),
          "the bad-directory note and the problems disagree");
    if (!cut) {
        check(report.bin_blocks.count == 0 && report.program_first == 0, "blocks in a .bin that was not cut");
        return;
    }
    for (const std::uint8_t number : report.bin_blocks.view()) {
        const std::size_t start = report.card->card_offset + number * BLOCK_SIZE;
        check(start <= cut->last_data && start + BLOCK_SIZE > cut->rom_start, "a block outside the cut is in the .bin");
    }
    if (report.program_first == 0) {
        check(report.notes.has(CardNote::no_entry), "no entry and no note saying so");
        return;
    }
    check(report.program_blocks.count >= 1 && report.program_blocks.numbers[0] == report.program_first,
          "the program's blocks do not start at its first");
    for (const std::uint8_t number : report.program_blocks.view()) {
        check(report.directory.block(number).save_first == report.program_first, "another save's block among the program's");
    }
    for (const std::uint8_t number : report.other_blocks.view()) {
        const auto in_bin = report.bin_blocks.view();
        check(std::find(in_bin.begin(), in_bin.end(), number) != in_bin.end(), "an other block that is not in the .bin");
        check(report.directory.block(number).save_first != report.program_first, "the program's block among the others");
    }
}

std::array<std::uint8_t, CARD_IMAGE_SIZE> file;  // one form's file; zero but for its marks and block 0
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The start of a .gme (its card's "MC" at 3,904, as the seeds from the
    // fixtures have it) gives the block 0 after its header.
    const bool gme_start = size >= GME_HEADER_SIZE + 2 && data[GME_HEADER_SIZE] == 'M' && data[GME_HEADER_SIZE + 1] == 'C'
                           && !(data[0] == 'M' && data[1] == 'C');
    const std::size_t skipped = gme_start ? GME_HEADER_SIZE : 0;
    const std::size_t copied = std::min(size - skipped, BLOCK_SIZE);
    std::vector<std::uint8_t> block0(BLOCK_SIZE); // exactly one block: a read past it is caught
    std::copy_n(data + skipped, copied, block0.begin());
    check_directory(block0.data(), read_directory(block0));

    for (const CardContainer& form : CARD_CONTAINERS) {
        std::fill(file.begin(), file.end(), std::uint8_t{0});
        std::copy(form.mark.begin(), form.mark.end(), file.begin());
        std::copy_n(block0.begin(), BLOCK_SIZE, file.begin() + static_cast<std::ptrdiff_t>(form.card_offset));
        const ByteView whole(file.data(), form.card_offset + CARD_SIZE);
        const std::optional<RomLocation> cut = locate_rom(whole);
        const std::size_t bin_length = cut ? build_rom_image(whole, *cut, rom) : 0;
        const CardReport report = report_card(whole, true, cut, std::span(rom).first(bin_length));
        check(report.card.has_value() == (block0[0] == 'M' && block0[1] == 'C'), "a card found or missed by its mark");
        if (report.card) {
            check(report.card->card_offset == form.card_offset, "the card found in the wrong place");
            check_directory(block0.data(), report.directory);
            check_report(report, cut);
        }
    }
    return 0;
}
