// Gathering the saves for a card; see pack.h.
#include "pack.h"
#include "text.h"

#include <algorithm>
#include <cassert>

namespace romsift {

// The totals grow even for a save that is not stored, so a caller can tell from them that
// something was left out and how many blocks were wanted.
void add_to_card(CardContents& contents, std::span<const std::uint8_t> save, const SaveName& name, bool program,
                 std::optional<ProgramProblems> checked)
{
    const std::size_t blocks = blocks_for(save.size());
    ++contents.offered;
    contents.programs += program ? 1U : 0U;
    // The stored saves are the first ones offered, without a gap. Once a save exceeds the room,
    // contents.blocks stays above SAVE_BLOCKS and later, smaller saves fail too; comparing
    // `offered` with `count` also stops the storing after a save of no blocks.
    if (contents.offered == contents.count + 1 && blocks > 0 && contents.blocks + blocks <= SAVE_BLOCKS) {
        auto* const at = contents.bytes.begin() + static_cast<std::ptrdiff_t>(contents.blocks * BLOCK_SIZE);
        std::copy(save.begin(), save.end(), at);
        // Zeroes the rest of the last block, since clear() leaves the bytes of an earlier card
        // there. A save of one and a half blocks takes two, and the final half is filled.
        std::fill(at + static_cast<std::ptrdiff_t>(save.size()), at + static_cast<std::ptrdiff_t>(blocks * BLOCK_SIZE),
                  std::uint8_t{0});
        // The span views the copy inside `contents`, at the save's own length without the padding.
        // Copying a CardContents would leave the copy's spans pointing into the original.
        contents.saves.at(contents.count++) =
            CardSave{.bytes = std::span(at, save.size()), .name = name, .program = program, .blocks = blocks,
                     .problems = !program ? ProgramProblems{} : checked ? *checked : check_program(save, name.data())};
    }
    contents.blocks += blocks;
}

std::string_view no_program_words(std::size_t input, std::size_t inputs, std::span<char> out)
{
    Text text(out);
    if (inputs == 1) {
        text << "no PocketStation program in the input file";
    } else {
        // Inputs count from 0 but are shown from 1: index 0 reads "input file 1". The view
        // returned is of text in `out`, which must outlive it.
        text << "no PocketStation program in input file " << input + 1;
    }
    return text.view();
}

std::string_view too_large_words(std::size_t programs, std::size_t blocks, std::span<char> out)
{
    Text text(out);
    if (programs == 1) {
        text << "the program takes more than the " << SAVE_BLOCKS << " blocks a card holds";
    } else {
        text << "the programs take " << blocks << " blocks, more than the " << SAVE_BLOCKS << " a card holds";
    }
    return text.view();
}

GatheredInput gather_input(CardContents& contents, const InputFile& input, const SaveName* chosen_name)
{
    if (const std::optional<SingleSave>& single = input.single_save) {
        // A refused save returns before add_to_card, so `contents` keeps its counts.
        if (single->fault != SingleSave::Fault::none) {
            return GatheredInput{.saves = 0, .fault = single->fault};
        }
        // A program among single saves is listed too, its header checked there.
        const bool program = input.programs.count == 1;
        // A chosen name is for programs: a game's save keeps its stored name even when one is
        // given.
        const SaveName& name = chosen_name != nullptr && program ? *chosen_name : single->save.name;
        add_to_card(contents, single->save.bytes, name, program,
                    program ? std::optional(with_name(input.programs.programs[0].problems, name.data())) : std::nullopt);
        return GatheredInput{.saves = 1, .fault = std::nullopt};
    }
    for (const Program& program : input.programs.view()) {
        const SaveName& name = chosen_name != nullptr ? *chosen_name : program.name;
        add_to_card(contents, program.bytes, name, true, with_name(program.problems, name.data()));
    }
    // Counts the programs offered, including those that add_to_card had no room for.
    return GatheredInput{.saves = input.programs.count, .fault = std::nullopt};
}

} // namespace romsift
