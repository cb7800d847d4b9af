// Reading a memory card's directory; see card_directory.h for the layout.
#include "card_directory.h"

namespace romsift {
namespace {

std::uint32_t read_u32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8
           | static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

bool frame_checksum_ok(const std::uint8_t* frame)
{
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < FRAME_SIZE - 1; ++i) {
        check ^= frame[i];
    }
    return check == frame[FRAME_SIZE - 1];
}

BlockState state_of(std::uint32_t value)
{
    switch (value) {
    case 0xA0: return BlockState::free;
    case 0x51: return BlockState::first;
    case 0x52: return BlockState::middle;
    case 0x53: return BlockState::last;
    case 0xA1: return BlockState::deleted_first;
    case 0xA2: return BlockState::deleted_middle;
    case 0xA3: return BlockState::deleted_last;
    default: return BlockState::unknown;
    }
}

DirectoryEntry read_entry(const std::uint8_t* frame)
{
    DirectoryEntry entry{};
    entry.state_value = read_u32(frame);
    entry.state = state_of(entry.state_value);
    entry.save_size = read_u32(frame + 4);
    entry.next_block = static_cast<std::uint16_t>(frame[8] | frame[9] << 8);
    entry.checksum_ok = frame_checksum_ok(frame);
    for (std::size_t i = 0; i + 1 < entry.file_name.size() && frame[10 + i] != 0; ++i) {
        entry.file_name[i] = static_cast<char>(frame[10 + i]);
    }
    return entry;
}

// Follows the chain of the save whose first block is `first` (0 to 14 here),
// claiming its blocks. A live save's chain that loops, runs into a block that
// another save claimed, or names a block that does not exist is a problem. A
// deleted save's chain ends quietly at the first block that is not a deleted
// one or is claimed: its blocks may since have gone to a new save.
void follow_chain(CardDirectory& card, std::size_t first, bool live)
{
    auto& blocks = card.blocks;
    const auto save = static_cast<std::uint8_t>(first + 1);
    if (blocks[first].save != 0) { // another chain ran into this first block
        card.problems |= live ? chain_shared : 0U;
        return;
    }
    std::size_t block = first;
    blocks[block].save = save;
    while (blocks[block].next_block != NO_NEXT_BLOCK) {
        const std::size_t next = blocks[block].next_block;
        if (next >= SAVE_BLOCKS) {
            card.problems |= live ? next_out_of_range : 0U;
            return;
        }
        if (!live && blocks[next].state != BlockState::deleted_middle && blocks[next].state != BlockState::deleted_last) {
            return;
        }
        if (blocks[next].save == save) {
            card.problems |= live ? chain_loops : 0U;
            return;
        }
        if (blocks[next].save != 0) {
            card.problems |= live ? chain_shared : 0U;
            return;
        }
        blocks[next].save = save;
        block = next;
    }
}

} // namespace

std::optional<CardDirectory> read_card_directory(CardBytes file)
{
    std::size_t card_offset = 0;
    if (file.size() == CARD_IMAGE_SIZE) {
        card_offset = GME_HEADER_SIZE;
    } else if (file.size() != CARD_SIZE) {
        return std::nullopt;
    }
    const std::uint8_t* card = file.data() + card_offset;
    if (card[0] != 'M' || card[1] != 'C') {
        return std::nullopt;
    }

    CardDirectory directory{};
    directory.card_offset = card_offset;
    if (!frame_checksum_ok(card)) {
        directory.problems |= header_checksum;
    }
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        DirectoryEntry& entry = directory.blocks[i];
        entry = read_entry(card + (i + 1) * FRAME_SIZE);
        if (!entry.checksum_ok) {
            directory.problems |= entry_checksum;
        }
        if (entry.state == BlockState::unknown) {
            directory.problems |= unknown_state;
        }
    }
    // Live saves first, so that a deleted save's stale chain never takes a
    // block from the save that now holds it.
    for (const bool live : {true, false}) {
        const BlockState first_state = live ? BlockState::first : BlockState::deleted_first;
        for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
            if (directory.blocks[i].state == first_state) {
                follow_chain(directory, i, live);
            }
        }
    }
    return directory;
}

} // namespace romsift
