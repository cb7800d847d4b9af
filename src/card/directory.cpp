// The card's directory, read and judged.
#include "directory.h"
#include "read_bytes.h"

#include <algorithm>
#include <cassert>

namespace romsift {

namespace {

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
    const auto save = static_cast<std::uint8_t>(first + 1);
    const BlockState middle = live ? BlockState::middle : BlockState::deleted_middle;
    const BlockState last = live ? BlockState::last : BlockState::deleted_last;
    std::optional<DirectoryProblem> broken;
    std::size_t block = first;
    std::size_t length = 1;
    blocks[block].save_first = save;
    blocks[block].place = 0;
    for (;;) {
        const std::uint16_t next = blocks[block].next_block;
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
        if (next >= SAVE_BLOCKS) {
            broken = DirectoryProblem::next_out_of_range;
            break;
        }
        if (blocks[next].save_first == save) {
            broken = DirectoryProblem::chain_loops;
            break;
        }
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
        blocks[block].place = static_cast<std::uint8_t>(length++);
    }
    if (!live) {
        return;
    }
    if (broken) {
        directory.problems.set(*broken);
    }
    if (blocks[first].save_size != length * BLOCK_SIZE) {
        directory.problems.set(DirectoryProblem::size_mismatch);
    }
}

} // namespace

const char* block_state_name(BlockState state)
{
    const auto* named = std::find_if(BLOCK_STATE_NAMES.begin(), BLOCK_STATE_NAMES.end(),
                                     [state](const BlockStateName& row) { return row.state == state; });
    return named != BLOCK_STATE_NAMES.end() ? named->name : "unknown";
}

DirectoryEntry read_directory_entry(const std::uint8_t* frame)
{
    DirectoryEntry entry{};
    entry.state = state_of(read_u32(frame + ENTRY_STATE_AT));
    entry.save_size = read_u32(frame + ENTRY_SIZE_AT);
    entry.next_block = read_u16(frame + ENTRY_NEXT_AT);
    entry.check_byte_ok = frame_check_byte(frame) == frame[CHECK_BYTE];
    for (std::size_t i = 0; i < NAME_LENGTH && frame[ENTRY_NAME_AT + i] != 0; ++i) {
        entry.name[i] = static_cast<char>(frame[ENTRY_NAME_AT + i]);
    }
    return entry;
}

CardDirectory read_directory(ByteView card)
{
    assert(card.size() >= BLOCK_SIZE);
    CardDirectory directory{};
    if (frame_check_byte(card.data()) != card[CHECK_BYTE]) {
        directory.problems.set(DirectoryProblem::header_check_byte);
    }
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        DirectoryEntry& entry = directory.blocks[i];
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
        if ((entry.state == BlockState::middle || entry.state == BlockState::last) && entry.save_first == 0) {
            directory.problems.set(DirectoryProblem::stray_block);
        }
    }
    for (std::size_t i = 0; i < BROKEN_LIST_LENGTH; ++i) {
        const std::uint8_t* entry = card.data() + (BROKEN_LIST_FRAME + i) * FRAME_SIZE;
        const std::uint32_t frame = read_u32(entry);
        if (frame_check_byte(entry) != entry[CHECK_BYTE]) {
            directory.problems.set(DirectoryProblem::broken_list_check_byte);
        } else if (frame != NO_BROKEN_FRAME && frame >= BLOCK_COUNT * FRAMES_PER_BLOCK) {
            directory.problems.set(DirectoryProblem::broken_frame_outside);
        } else if (frame != NO_BROKEN_FRAME && frame >= FRAMES_PER_BLOCK) {
            directory.broken.at(frame / FRAMES_PER_BLOCK - 1) = true;
        }
    }
    return directory;
}

BlockList live_saves(const CardDirectory& directory)
{
    BlockList firsts;
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        if (directory.block(number).state == BlockState::first) {
            firsts.push(number);
        }
    }
    return firsts;
}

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

} // namespace romsift
