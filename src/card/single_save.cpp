// Single-save files; see single_save.h.
#include "single_save.h"
#include "program_header.h"

#include <algorithm>

namespace romsift {

std::size_t single_save_file(CardView card, const CardDirectory& directory,
                             std::size_t first, ImageBuffer out)
{
    std::copy_n(card.begin() + static_cast<std::ptrdiff_t>(first * FRAME_SIZE), FRAME_SIZE, out.begin());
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

std::optional<SingleSave> read_single_save(ByteView file)
{
    if (file.size() < SINGLE_SAVE_HEADER || read_directory_entry(file.data()).state != BlockState::first) {
        return std::nullopt;
    }
    const DirectoryEntry entry = read_directory_entry(file.data());
    const ByteView blocks = file.subspan(SINGLE_SAVE_HEADER);
    SingleSave single{.fault = SingleSave::Fault::none,
                      .save = NewSave{.bytes = blocks, .name = entry.name, .program = is_program(blocks)}};
    if (entry.save_size == 0) {
        single.fault = SingleSave::Fault::size_zero;
    } else if (entry.save_size > SAVE_BLOCKS * BLOCK_SIZE) {
        single.fault = SingleSave::Fault::size_too_large;
    } else if (entry.save_size != blocks.size() || entry.save_size % BLOCK_SIZE != 0) {
        single.fault = SingleSave::Fault::size_not_length;
    }
    return single;
}

} // namespace romsift
