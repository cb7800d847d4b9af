// What one input file gives; see input_file.h.
#include "input_file.h"

#include <algorithm>

namespace romsift {

// Searches the block lists of all listed programs. Only a program put together from a card's save
// blocks has such a list; for a bare file, a single save or the rule's cut it is empty, so the
// answer is false.
bool InputFile::program_block(std::size_t number) const
{
    return std::any_of(programs.view().begin(), programs.view().end(), [number](const Program& program) {
        const auto blocks = program.blocks.view();
        return std::find(blocks.begin(), blocks.end(), number) != blocks.end();
    });
}

InputFile read_input_file(ByteView file, bool whole_file, std::string_view file_name, ImageBuffer rom_scratch,
                          ImageBuffer program_scratch)
{
    InputFile input;
    input.bytes = file;
    input.whole_file = whole_file;
    input.cut = locate_rom(file);
    // Built before the report and the program list, which both read it. Without a cut nothing is
    // built and the view is empty.
    input.rom_image = std::span(rom_scratch).first(input.cut ? build_rom_image(file, *input.cut, rom_scratch) : 0);
    input.report = report_card(file, whole_file, input.cut, input.rom_image);
    // A card image is never a single save, whatever its header holds.
    input.single_save = whole_file && !input.report.card ? read_single_save(file, file_name) : std::nullopt;
    input.programs = list_programs(file, whole_file, file_name, input.cut, input.rom_image, input.report,
                                   input.single_save, program_scratch);

    const bool cut_not_the_program =
        input.report.notes.has(CardNote::other_blocks) || input.report.notes.has(CardNote::not_in_order);
    for (std::size_t i = 0; i < input.programs.count; ++i) {
        const Program& program = input.programs.programs.at(i);
        // The count is tested first because numbers[0] means nothing in an empty list.
        const bool cut_starts_it = program.blocks.count > 0 && program.blocks.numbers[0] == input.report.program_first;
        input.rom_image_listed = input.rom_image_listed || program.origin != ProgramOrigin::card_save || cut_starts_it;
        if (program.origin == ProgramOrigin::card_save && cut_starts_it && cut_not_the_program) {
            input.program_alone = i;
        }
        // Each program is measured alone: two that fit singly but not together leave this true,
        // and add_to_card finds that out from its running total.
        input.programs_fit = input.programs_fit && blocks_for(program.bytes.size()) <= SAVE_BLOCKS;
    }
    return input;
}

} // namespace romsift
