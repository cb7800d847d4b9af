// Single-save files; see single_save.h.
#include "single_save.h"
#include "ascii.h"
#include "program_header.h"
#include "read_bytes.h"

#include <algorithm>

namespace romsift {

// Turns a save on a card into a single-save file and reads such a file back. Writing puts the
// first block's directory frame ahead of the save's blocks. Reading tries three layouts in turn,
// the first two by their bytes and the last by the file's name as well. A file that matches a
// layout but breaks its rules still yields a value, so callers must look at the fault before they
// use the save.
std::size_t single_save_file(CardView card, const CardDirectory& directory,
                             std::size_t first, ImageBuffer out)
{
    std::copy_n(card.begin() + static_cast<std::ptrdiff_t>(first * FRAME_SIZE), FRAME_SIZE, out.begin());
    // The link would name a block of the old card. It is cleared before the frame is sealed,
    // because the check byte covers these bytes.
    write_u16(out.data() + ENTRY_NEXT_AT, NO_NEXT_BLOCK);
    seal_frame(std::span(out).first<FRAME_SIZE>());
    std::size_t size = SINGLE_SAVE_HEADER;
    const BlockList chain = save_blocks(directory, first);
    for (const std::uint8_t number : chain.view()) {
        std::copy_n(card.begin() + static_cast<std::ptrdiff_t>(number * BLOCK_SIZE), BLOCK_SIZE,
                    out.begin() + static_cast<std::ptrdiff_t>(size));
        size += BLOCK_SIZE;
    }
    return size;
}

bool save_name_form(std::string_view name)
{
    constexpr std::size_t SHORTEST = 12;
    constexpr std::string_view REGIONS = "AEI";
    // The length is tested first, so that the reads of name[0] and name[1] stay inside the name.
    return name.size() >= SHORTEST && name.size() <= NAME_LENGTH && name[0] == 'B'
           && REGIONS.find(name[1]) != std::string_view::npos
           && std::all_of(name.begin(), name.end(), [](char c) { return printable_ascii(c) && c != '?' && c != '*'; });
}

std::string_view file_stem(std::string_view file_name)
{
    // Without a dot, rfind gives npos and the minimum keeps the whole name; "A.B.mcs" gives "A.B".
    return file_name.substr(0, std::min(file_name.rfind('.'), file_name.size()));
}

namespace {

SingleSave mcs_save(ByteView file)
{
    const DirectoryEntry entry = read_directory_entry(file.data());
    const ByteView blocks = file.subspan(SINGLE_SAVE_HEADER);
    SingleSave single{.fault = SingleSave::Fault::none, .form = SingleSaveForm::mcs,
                      .save = NewSave{.bytes = blocks, .name = entry.name, .program = is_program(blocks)}};
    // Zero needs its own test: a file that ends right after its header would pass the length and
    // whole-block tests below with a size of 0.
    if (entry.save_size == 0) {
        single.fault = SingleSave::Fault::size_zero;
    } else if (entry.save_size > SAVE_BLOCKS * BLOCK_SIZE) {
        single.fault = SingleSave::Fault::size_too_large;
    } else if (entry.save_size != blocks.size() || entry.save_size % BLOCK_SIZE != 0) {
        single.fault = SingleSave::Fault::size_not_length;
    }
    return single;
}

SingleSave header54_save(ByteView file)
{
    const ByteView blocks = file.subspan(HEADER54_SIZE);
    SingleSave single{.fault = SingleSave::Fault::none, .form = SingleSaveForm::header54,
                      .save = NewSave{.bytes = blocks, .name = {}, .program = is_program(blocks)}};
    const ByteView name = file.first(HEADER54_NAME_SIZE);
    const auto end = std::find(name.begin(), name.end(), std::uint8_t{0});
    // With no zero byte found, end lies past what a name holds, so the copy stops at NAME_LENGTH;
    // the fault is set further down.
    std::copy(name.begin(), std::min(end, name.begin() + NAME_LENGTH), single.save.name.begin());
    if (blocks.size() % BLOCK_SIZE != 0) {
        single.fault = SingleSave::Fault::not_whole_blocks;
    } else if (blocks.size() > SAVE_BLOCKS * BLOCK_SIZE) {
        single.fault = SingleSave::Fault::too_many_blocks;
    } else if (end == name.end()) {
        single.fault = SingleSave::Fault::name_unended;
    } else if (end == name.begin()) {
        single.fault = SingleSave::Fault::name_empty;
    }
    return single;
}

} // namespace

std::optional<SingleSave> read_single_save(ByteView file, std::string_view file_name)
{
    if (file.size() >= SINGLE_SAVE_HEADER && read_directory_entry(file.data()).state == BlockState::first) {
        return mcs_save(file);
    }
    if (file.size() > HEADER54_SIZE && opens_with(file.subspan(HEADER54_SIZE), TITLE_MARK)) {
        return header54_save(file);
    }
    const std::string_view stem = file_stem(file_name);
    // The form test also bounds the stem to NAME_LENGTH, which the copy into the name below relies
    // on.
    if (opens_with(file, TITLE_MARK) && save_name_form(stem) && !is_program(file)) {
        SingleSave single{.fault = SingleSave::Fault::none, .form = SingleSaveForm::raw,
                          .save = NewSave{.bytes = file, .name = {}, .program = false}};
        std::copy(stem.begin(), stem.end(), single.save.name.begin());
        if (file.size() % BLOCK_SIZE != 0 || file.size() > SAVE_BLOCKS * BLOCK_SIZE) {
            // 12,288 bytes are one and a half blocks, so not_whole_blocks; 131,072 are 16 whole
            // ones, so too_many_blocks.
            single.fault = file.size() % BLOCK_SIZE != 0 ? SingleSave::Fault::not_whole_blocks
                                                         : SingleSave::Fault::too_many_blocks;
        }
        return single;
    }
    return std::nullopt;
}

} // namespace romsift
