// Fuzz target for romsift-pack's edit of a card: the input is one to three
// files, each of at most CARD_IMAGE_SIZE bytes, one after the other (the
// seeds, single cards, are one file). They go through the edit that
// romsift-pack makes, onto a fresh card in both forms: each card that edit
// gives must read back, through the card module, as a sound directory
// holding exactly the saves gathered, in order, in consecutive blocks from
// block 1, under their names; listing it must give every program's .bin
// alone again; and romsift's rule must cut the last save back out whenever
// it is a program whose only "MCX0" is its own.
//
// When the first file is a card whose directory is sound, the others also
// go onto it through the same edit (after its first live save is removed,
// when the input's last byte is odd): every save not removed must be kept
// byte for byte, the result must be judged sound, and no new save may take
// a block that holds a broken frame.
#include "card_file.h"
#include "directory.h"
#include "program_header.h"
#include "card_edit.h"
#include "edit.h"
#include "fuzz_check.h"
#include "input_file.h"
#include "pack.h"
#include "programs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using namespace romsift;
using romsift::fuzz::check;

constexpr std::size_t MAX_FILES = 3;
std::array<std::array<std::uint8_t, CARD_IMAGE_SIZE>, MAX_FILES> scratch;
std::array<std::array<std::uint8_t, CARD_IMAGE_SIZE>, MAX_FILES> rom_scratch;
std::array<std::uint8_t, CARD_IMAGE_SIZE> card;
std::array<std::uint8_t, CARD_IMAGE_SIZE> bin;
std::array<std::uint8_t, CARD_IMAGE_SIZE> bin_again;
std::array<std::uint8_t, CARD_IMAGE_SIZE> listing_scratch;
std::array<std::uint8_t, CARD_IMAGE_SIZE> listing_rom;
CardEdit edit;

// The last "MCX0" in `bytes` is the one at the program's header.
ORACLE bool only_identifier_is_the_header(std::span<const std::uint8_t> bytes)
{
    for (std::size_t at = bytes.size() - ROM_ID.size(); at > ROM_ID_OFFSET; --at) {
        if (std::equal(ROM_ID.begin(), ROM_ID.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
            return false;
        }
    }
    return std::equal(ROM_ID.begin(), ROM_ID.end(), bytes.begin() + ROM_ID_OFFSET);
}

ORACLE void check_packed(const EditDone& done)
{
    const CardContents& contents = edit.contents;
    check(done.size == card_offset_of(done.form) + CARD_SIZE, "a packed card of the wrong size");
    const ByteView packed(card.data(), done.size);

    const std::optional<CardFile> found = find_card(packed);
    check(found.has_value(), "a packed card is not found as a card");
    check(found->form == done.form, "a packed card of the wrong form");
    const ByteView on_card = packed.subspan(found->card_offset);
    const CardDirectory directory = read_directory(on_card);
    check(directory.problems.empty(), "a packed card's directory is not sound");
    check(done.added_count == contents.count, "a packed card without every save gathered");
    std::size_t next_block = 1;
    bool all_programs = true;
    for (std::size_t at = 0; at < contents.count; ++at) {
        const CardSave& save = contents.saves.at(at);
        const BlockList& blocks = done.added.at(at).blocks;
        const std::size_t first_block = blocks.numbers.at(0);
        check(first_block == next_block && blocks.count == save.blocks, "a save not in the blocks after the one before it");
        for (std::size_t i = 0; i < save.blocks; ++i) {
            const DirectoryEntry& entry = directory.block(first_block + i);
            check(blocks.numbers.at(i) == first_block + i && entry.save_first == first_block && entry.place == i,
                  "a save's block out of its place");
        }
        check(directory.block(first_block).name == save.name, "the packed name differs");
        const ByteView saved = on_card.subspan(first_block * BLOCK_SIZE, save.blocks * BLOCK_SIZE);
        check(std::equal(save.bytes.begin(), save.bytes.end(), saved.begin()), "the packed save differs");
        check(std::all_of(saved.begin() + static_cast<std::ptrdiff_t>(save.bytes.size()), saved.end(),
                          [](std::uint8_t byte) { return byte == 0; }),
              "a packed save's last block is not zero-padded");
        all_programs = all_programs && save.program && is_program(save.bytes);
        next_block += save.blocks;
    }
    for (std::size_t number = next_block; number <= SAVE_BLOCKS; ++number) {
        check(directory.block(number).state == BlockState::free, "a block after the saves is not free");
    }

    // Unpacked again: the same programs, each one's .bin alone as before.
    // (A program the rule cut without a title frame's "SC" is no save a card lists as a program.)
    if (all_programs) {
        const ProgramList listed = read_input_file(packed, true, "", listing_rom, listing_scratch).programs;
        check(listed.count == contents.count, "unpacking a packed card gives another number of programs");
        for (std::size_t i = 0; i < listed.count; ++i) {
            const CardSave& save = contents.saves[i];
            check(listed.programs[i].origin == ProgramOrigin::card_save && listed.programs[i].name == save.name,
                  "an unpacked program of another name");
            const std::size_t length = program_bin(save.bytes, bin);
            check(program_bin(listed.programs[i].bytes, bin_again) == length
                      && std::equal(bin.begin(), bin.begin() + static_cast<std::ptrdiff_t>(length), bin_again.begin()),
                  "an unpacked program's .bin differs");
        }
    }

    if (contents.count == 0) {
        return; // no file: a blank card, checked above
    }
    const CardSave& last = contents.saves.at(contents.count - 1);
    const std::size_t last_first_block = done.added.at(contents.count - 1).blocks.numbers.at(0);
    const std::span<const std::uint8_t> program = last.bytes;
    if (last.program && program.size() >= ROM_ID_OFFSET + ROM_ID.size() && only_identifier_is_the_header(program)) {
        const std::optional<RomLocation> cut = locate_rom(packed);
        check(cut && cut->rom_start == found->card_offset + last_first_block * BLOCK_SIZE,
              "romsift does not find the last packed program");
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

std::array<std::vector<std::uint8_t>, MAX_FILES> files;
std::size_t file_count = 0;

// Every other file is named as a save: its blocks alone are then a raw save.
std::string_view file_name_of(std::size_t file)
{
    return file % 2 == 1 ? std::string_view("BASLUS-00001RAW") : std::string_view();
}

// Every file after the first `from` into the edit, each read as romsift-pack reads it.
bool add_files(std::size_t from)
{
    for (std::size_t file = from; file < file_count; ++file) {
        const InputFile input = read_input_file(files.at(file), true, file_name_of(file), rom_scratch.at(file), scratch.at(file));
        if (!add_input(edit, input)) {
            return false;
        }
    }
    return true;
}

ORACLE void check_onto(bool remove_first)
{
    if (file_count < 2) {
        return;
    }
    const std::span<const std::uint8_t> first_file = files.at(0);
    const std::optional<CardFile> found = find_card(first_file);
    if (!found) {
        return;
    }
    const CardView user_card = first_file.subspan(found->card_offset).first<CARD_SIZE>();
    const CardDirectory before = read_directory(user_card);
    if (!before.problems.empty()) {
        return;
    }
    std::array<std::optional<SaveName>, 1> removal{};
    std::size_t removed = 0;
    for (std::size_t number = 1; remove_first && number <= SAVE_BLOCKS && removed == 0; ++number) {
        if (before.block(number).state == BlockState::first) {
            removal[0] = before.block(number).name;
            removed = number;
        }
    }
    EditRequest request;
    request.target = EditTarget::user_card;
    request.card_file = first_file;
    request.removals = std::span(removal).first(removed != 0 ? 1 : 0);
    request.form = found->form == CardForm::gme ? CardForm::gme : CardForm::raw;
    request.inputs = file_count - 1;
    begin_edit(edit, request);
    check(!edit.refusal, "a sound card, or the removal of its first live save, refused");
    if (!add_files(1)) {
        return;
    }
    const EditAnswer answer = finish_edit(edit, card);
    if (answer.refusal) {
        return;
    }
    const EditDone& done = answer.done;
    const std::span<const std::uint8_t> edited = std::span(card).subspan(card_offset_of(done.form), CARD_SIZE);
    const CardDirectory after = read_directory(edited);
    check(after.problems.empty(), "a card with saves added is not judged sound");
    const auto frame_of = [](std::span<const std::uint8_t> bytes, std::size_t number) {
        return bytes.subspan(number * FRAME_SIZE, FRAME_SIZE);
    };
    check(std::equal(user_card.begin(), user_card.begin() + FRAME_SIZE, edited.begin())
              && std::equal(user_card.begin() + 16 * FRAME_SIZE, user_card.begin() + BLOCK_SIZE, edited.begin() + 16 * FRAME_SIZE),
          "block 0 changed beyond the directory");
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        const bool written = done.written.at(number - 1);
        const DirectoryEntry& was = before.block(number);
        const bool removed_block = removed != 0 && was.save_first == removed;
        if (written) {
            check(!before.broken.at(number - 1), "a new save in a block that holds a broken frame");
            check(was.state == BlockState::free || removed_block || was.state == BlockState::deleted_first
                      || was.state == BlockState::deleted_middle || was.state == BlockState::deleted_last,
                  "a new save in a block that was not free");
            continue;
        }
        const auto block = user_card.subspan(number * BLOCK_SIZE, BLOCK_SIZE);
        check(std::equal(block.begin(), block.end(), edited.begin() + static_cast<std::ptrdiff_t>(number * BLOCK_SIZE)),
              "a block no new save took has changed");
        if (!removed_block) {
            const auto frame = frame_of(user_card, number);
            check(std::equal(frame.begin(), frame.end(), frame_of(edited, number).begin()),
                  "a directory frame no change needed has changed");
        }
    }
    for (std::size_t i = 0; i < done.added_count; ++i) {
        const std::span<const std::uint8_t> bytes = edit.contents.saves.at(i).bytes;
        const BlockList& blocks = done.added.at(i).blocks;
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            check(edited[blocks.numbers.at(at / BLOCK_SIZE) * BLOCK_SIZE + at % BLOCK_SIZE] == bytes[at],
                  "a new save's bytes differ on the card");
        }
    }
}

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// romsift-unpack's file names: never empty, no character Linux or Windows
// refuses, no leading dot, and no two the same where case is ignored.
ORACLE void check_file_stems(const ProgramList& list)
{
    std::array<FileStem, SAVE_BLOCKS> stems{};
    file_stems(list.view(), stems);
    for (std::size_t i = 0; i < list.count; ++i) {
        const FileStem& stem = stems.at(i);
        const std::size_t length = std::strlen(stem.data());
        check(length > 0 && stem[0] != '.', "an empty file name, or one that starts with a dot");
        for (std::size_t at = 0; at < length; ++at) {
            const char c = stem.at(at);
            check(c >= 0x20 && c <= 0x7E && std::strchr(R"(/\:*?"<>|)", c) == nullptr,
                  "a file name with a character a file system refuses");
        }
        for (std::size_t j = 0; j < i; ++j) {
            const FileStem& other = stems.at(j);
            bool same = std::strlen(other.data()) == length;
            for (std::size_t at = 0; same && at < length; ++at) {
                same = folded(other.at(at)) == folded(stem.at(at));
            }
            check(!same, "two programs of one file name");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    file_count = 0;
    for (std::size_t file = 0; file < MAX_FILES && file * CARD_IMAGE_SIZE < size; ++file) {
        // Each file as romsift-pack loads it: in a buffer of its own size, whole.
        const std::span<const std::uint8_t> part = input.subspan(file * CARD_IMAGE_SIZE);
        files.at(file).assign(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(std::min(part.size(), CARD_IMAGE_SIZE)));
        ++file_count;
        const ProgramList list =
            read_input_file(files.at(file), true, file_name_of(file), rom_scratch.at(file), scratch.at(file)).programs;
        check_file_stems(list);
        for (const Program& program : list.view()) {
            check(program.origin == ProgramOrigin::single_save || listable_program_name(program.name.data()),
                  "a program's name that the PocketStation does not list");
        }
    }
    check_onto(size > 0 && (data[size - 1] & 1U) != 0);
    for (const CardForm form : {CardForm::raw, CardForm::gme}) {
        EditRequest request;
        request.form = form;
        request.inputs = file_count;
        begin_edit(edit, request);
        if (!add_files(0)) {
            return 0;
        }
        const EditAnswer answer = finish_edit(edit, card);
        if (answer.refusal) {
            return 0;
        }
        check_packed(answer.done);
    }
    return 0;
}
