// Fuzz target for packing: any input file goes through the program finder
// as romsift-pack's input, and every program it gives (of at most 15
// blocks) is packed in both forms. Each packed card must read back, through
// the card module, as a sound directory holding exactly that program in
// blocks 1 to n under its name, and romsift's rule must cut it back out
// whenever the program's only "MCX0" is its own.
#include "card.h"
#include "fuzz_check.h"
#include "pack.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace romsift;
using romsift::fuzz::check;

std::array<std::uint8_t, CARD_IMAGE_SIZE> scratch;
std::array<std::uint8_t, CARD_IMAGE_SIZE> card;
std::array<std::uint8_t, CARD_IMAGE_SIZE> bin;

// The last "MCX0" in `bytes` is the one at the program's header.
ORACLE bool only_identifier_is_the_header(std::span<const std::uint8_t> bytes)
{
    for (std::size_t at = bytes.size() - ROM_ID.size(); at > PROGRAM_ID; --at) {
        if (std::equal(ROM_ID.begin(), ROM_ID.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
            return false;
        }
    }
    return std::equal(ROM_ID.begin(), ROM_ID.end(), bytes.begin() + PROGRAM_ID);
}

ORACLE void check_packed(std::span<const std::uint8_t> program, const ProgramName& name, PackForm form)
{
    const std::size_t blocks = blocks_for(program.size());
    const std::size_t size = pack_card(program, name.data(), form, card);
    check(size == packed_size(form), "a packed card of the wrong size");
    const CardBytes packed(card.data(), size);

    const std::optional<CardFile> found = find_card(packed);
    check(found.has_value(), "a packed card is not found as a card");
    check(found->form == (form == PackForm::gme ? CardForm::gme : CardForm::raw), "a packed card of the wrong form");
    const CardBytes on_card = packed.subspan(found->card_offset);
    const CardDirectory directory = read_directory(on_card);
    check(directory.problems.empty(), "a packed card's directory is not sound");
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        const DirectoryEntry& entry = directory.block(number);
        if (number <= blocks) {
            check(entry.save == 1 && entry.place == number - 1, "a program block out of its place");
        } else {
            check(entry.state == BlockState::free, "a block after the program is not free");
        }
    }
    check(std::strcmp(directory.block(1).name.data(), name.data()) == 0, "the packed name differs");
    const CardBytes saved = on_card.subspan(BLOCK_SIZE, blocks * BLOCK_SIZE);
    check(std::equal(program.begin(), program.end(), saved.begin()), "the packed program differs");
    check(std::all_of(saved.begin() + static_cast<std::ptrdiff_t>(program.size()), saved.end(),
                      [](std::uint8_t byte) { return byte == 0; }),
          "the packed program's last block is not zero-padded");

    if (program.size() >= PROGRAM_ID + ROM_ID.size() && only_identifier_is_the_header(program)) {
        const std::optional<RomLocation> cut = locate_rom(packed);
        check(cut && cut->rom_start == found->card_offset + BLOCK_SIZE, "romsift does not find the packed program");
        const std::size_t length = build_rom_image(packed, *cut, bin);
        std::size_t trimmed = program.size();
        while (program[trimmed - 1] == 0) {
            --trimmed;
        }
        check(length == (trimmed + ROM_ALIGN - 1) / ROM_ALIGN * ROM_ALIGN, "romsift's .bin of a packed card has the wrong length");
        check(std::equal(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(trimmed), bin.begin()),
              "romsift's .bin of a packed card is not the program");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input as romsift-pack loads it: its first CARD_IMAGE_SIZE bytes.
    std::vector<std::uint8_t> file(data, data + std::min(size, CARD_IMAGE_SIZE));
    const std::optional<ProgramToPack> program = find_program_to_pack(file, size <= CARD_IMAGE_SIZE, scratch);
    if (!program || program->bytes.empty() || blocks_for(program->bytes.size()) > SAVE_BLOCKS) {
        return 0;
    }
    const ProgramName name = name_on_card(*program);
    check(name[0] != 0 && name.back() == 0, "a name that is empty or not terminated");
    check(program->name[0] != 0 || acceptable_program_name(name.data()), "an unacceptable default name");
    for (const PackForm form : {PackForm::raw, PackForm::gme}) {
        check_packed(program->bytes, name, form);
    }
    return 0;
}
