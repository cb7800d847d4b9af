// Changing a card the user already has; see card_edit.h.
#include "card_edit.h"

#include <algorithm>
#include <cassert>

namespace romsift {
namespace {

std::span<std::uint8_t, FRAME_SIZE> frame_of(WritableCard card, std::size_t number)
{
    return card.subspan(number * FRAME_SIZE).first<FRAME_SIZE>();
}

bool live_first(const DirectoryEntry& entry)
{
    return entry.state == BlockState::first;
}

bool deleted(BlockState state)
{
    return state == BlockState::deleted_first || state == BlockState::deleted_middle || state == BlockState::deleted_last;
}

/// The blocks of the card that new saves may take: never used, or a deleted
/// save's, and holding no broken frame.
struct Room {
    std::array<bool, SAVE_BLOCKS> never_used{};
    std::array<bool, SAVE_BLOCKS> deleted{};
    std::size_t count = 0;
};

Room room_of(const CardDirectory& directory)
{
    Room room;
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        if (directory.broken.at(i)) {
            continue;
        }
        room.never_used.at(i) = directory.blocks.at(i).state == BlockState::free;
        room.deleted.at(i) = deleted(directory.blocks.at(i).state);
        room.count += room.never_used.at(i) || room.deleted.at(i) ? 1U : 0U;
    }
    return room;
}

/// The lowest run of `length` blocks (indices 0 to 14) that `usable` allows;
/// SAVE_BLOCKS for none.
std::size_t lowest_run(const std::array<bool, SAVE_BLOCKS>& usable, std::size_t length)
{
    std::size_t run = 0;
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        run = usable.at(i) ? run + 1 : 0;
        if (run == length) {
            return i + 1 - length;
        }
    }
    return SAVE_BLOCKS;
}

PlacedSave place(Room& room, std::size_t length)
{
    PlacedSave placed;
    std::array<bool, SAVE_BLOCKS> any{};
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        any.at(i) = room.never_used.at(i) || room.deleted.at(i);
    }
    std::size_t start = lowest_run(room.never_used, length);
    if (start == SAVE_BLOCKS) {
        start = lowest_run(any, length);
    }
    if (start != SAVE_BLOCKS) {
        for (std::size_t i = start; i < start + length; ++i) {
            placed.blocks.push(i + 1);
        }
    } else {
        // Split: never-used blocks first, then deleted ones, linked in card order.
        placed.split = true;
        std::array<bool, SAVE_BLOCKS> chosen{};
        std::size_t taken = 0;
        for (const auto* kind : {&room.never_used, &room.deleted}) {
            for (std::size_t i = 0; i < SAVE_BLOCKS && taken < length; ++i) {
                if (kind->at(i) && !chosen.at(i)) {
                    chosen.at(i) = true;
                    ++taken;
                }
            }
        }
        for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
            if (chosen.at(i)) {
                placed.blocks.push(i + 1);
            }
        }
    }
    for (const std::uint8_t number : placed.blocks.view()) {
        room.never_used.at(number - 1U) = false;
        room.deleted.at(number - 1U) = false;
    }
    return placed;
}

} // namespace

void write_directory_entry(WritableCard card, std::size_t number, std::uint32_t state, std::uint32_t size, std::uint16_t next,
                 const SaveName* name)
{
    const std::span<std::uint8_t, FRAME_SIZE> frame = frame_of(card, number);
    std::fill(frame.begin(), frame.end(), std::uint8_t{0});
    write_u32(frame.data() + ENTRY_STATE_AT, state);
    write_u32(frame.data() + ENTRY_SIZE_AT, size);
    write_u16(frame.data() + ENTRY_NEXT_AT, next);
    if (name != nullptr) {
        std::copy_n(name->begin(), NAME_LENGTH, frame.begin() + ENTRY_NAME_AT);
    }
    seal_frame(frame);
}


bool delete_save(WritableCard card, const SaveName& name)
{
    const CardDirectory directory = read_directory(card);
    for (std::size_t first = 1; first <= SAVE_BLOCKS; ++first) {
        if (live_first(directory.block(first)) && directory.block(first).name == name) {
            const BlockList chain = save_blocks(directory, first);
            for (const std::uint8_t number : chain.view()) {
                const std::span<std::uint8_t, FRAME_SIZE> frame = frame_of(card, number);
                write_u32(frame.data() + ENTRY_STATE_AT, read_u32(frame.data() + ENTRY_STATE_AT) + DELETED_OFFSET);
                seal_frame(frame);
            }
            return true;
        }
    }
    return false;
}

bool live_save_named(const CardDirectory& directory, const SaveName& name)
{
    return std::any_of(directory.blocks.begin(), directory.blocks.end(),
                       [&](const DirectoryEntry& entry) { return live_first(entry) && entry.name == name; });
}

bool named_before(std::span<const NewSave> saves, std::size_t index)
{
    return std::any_of(saves.begin(), saves.begin() + static_cast<std::ptrdiff_t>(index),
                       [&](const NewSave& save) { return save.name == saves[index].name; });
}

UndeleteChain undelete_chain(const CardDirectory& directory, std::size_t first)
{
    UndeleteChain chain;
    const DirectoryEntry& entry = directory.block(first);
    const std::size_t length = entry.save_size % BLOCK_SIZE == 0 ? entry.save_size / BLOCK_SIZE : 0;
    chain.broken_at = first;
    if (length == 0 || length > SAVE_BLOCKS) {
        return chain;
    }
    std::array<bool, SAVE_BLOCKS> seen{};
    std::size_t number = first;
    for (std::size_t i = 0; i < length; ++i) {
        const DirectoryEntry& block = directory.block(number);
        const bool last = i + 1 == length;
        const BlockState expected = i == 0 ? BlockState::deleted_first
                                           : (last ? BlockState::deleted_last : BlockState::deleted_middle);
        chain.broken_at = number;
        if (seen.at(number - 1) || block.state != expected || last != (block.next_block == NO_NEXT_BLOCK)
            || (!last && block.next_block >= SAVE_BLOCKS)) {
            return chain;
        }
        seen.at(number - 1) = true;
        chain.blocks.push(number);
        number = last ? number : block.next_block + std::size_t{1};
    }
    chain.whole = true;
    return chain;
}

Undelete undelete_save(WritableCard card, std::optional<std::string_view> argument)
{
    const CardDirectory directory = read_directory(card);
    Undelete undelete;
    const auto refuse = [&](EditRefusal::Reason reason, const SaveName& name) {
        undelete.refusal = EditRefusal{.reason = reason, .target = EditTarget::user_card, .name = name};
        return undelete;
    };
    const auto stored = [](const SaveName& name) { return std::string_view(name.data()); };
    // The deleted saves of that name, by their first blocks.
    BlockList named;
    for (std::size_t first = 1; argument && first <= SAVE_BLOCKS; ++first) {
        if (directory.block(first).state == BlockState::deleted_first && stored(directory.block(first).name) == *argument) {
            named.push(first);
        }
    }
    // Else NAME@N: the one whose first block is N.
    const std::size_t at = argument ? argument->rfind('@') : std::string_view::npos;
    if (named.count == 0 && at != std::string_view::npos) {
        const std::string_view digits = argument->substr(at + 1);
        std::size_t block = 0;
        for (const char c : digits) {
            block = c >= '0' && c <= '9' && block <= SAVE_BLOCKS ? block * 10 + static_cast<std::size_t>(c - '0') : 0;
        }
        if (!digits.empty() && digits[0] != '0' && block >= 1 && block <= SAVE_BLOCKS
            && directory.block(block).state == BlockState::deleted_first
            && stored(directory.block(block).name) == argument->substr(0, at)) {
            named.push(block);
        }
    }
    if (named.count == 0) {
        refuse(EditRefusal::Reason::no_deleted_save, {});
        for (std::size_t first = 1; first <= SAVE_BLOCKS; ++first) {
            if (directory.block(first).state == BlockState::deleted_first) {
                undelete.refusal->names.at(undelete.refusal->name_count++) = directory.block(first).name;
            }
        }
        return undelete;
    }
    const DirectoryEntry& entry = directory.block(named.numbers[0]);
    if (named.count > 1) {
        refuse(EditRefusal::Reason::several_deleted, entry.name);
        undelete.refusal->blocks = named;
        return undelete;
    }
    if (live_save_named(directory, entry.name)) {
        return refuse(EditRefusal::Reason::undelete_live, entry.name);
    }
    const UndeleteChain chain = undelete_chain(directory, named.numbers[0]);
    if (!chain.whole) {
        refuse(EditRefusal::Reason::undelete_taken, entry.name);
        undelete.refusal->blocks.push(chain.broken_at);
        return undelete;
    }
    for (const std::uint8_t block : chain.blocks.view()) {
        const std::span<std::uint8_t, FRAME_SIZE> frame = frame_of(card, block);
        write_u32(frame.data() + ENTRY_STATE_AT, read_u32(frame.data() + ENTRY_STATE_AT) - DELETED_OFFSET);
        seal_frame(frame);
    }
    undelete.save = UndeletedSave{.name = entry.name, .blocks = chain.blocks};
    return undelete;
}

FreeBlocks free_blocks(const CardDirectory& directory)
{
    const Room room = room_of(directory);
    FreeBlocks free;
    for (std::size_t i = 0; i < SAVE_BLOCKS; ++i) {
        free.never_used += room.never_used.at(i) ? 1U : 0U;
        free.of_deleted += room.deleted.at(i) ? 1U : 0U;
        free.broken += directory.broken.at(i) ? 1U : 0U;
    }
    return free;
}

std::optional<EditRefusal> check_new_saves(const CardDirectory& directory, std::span<const NewSave> saves)
{
    std::size_t needed = 0;
    for (std::size_t i = 0; i < saves.size(); ++i) {
        if (live_save_named(directory, saves[i].name)) {
            return EditRefusal{.reason = EditRefusal::Reason::name_live, .target = EditTarget::user_card,
                               .name = saves[i].name, .program = saves[i].program};
        }
        if (named_before(saves, i)) {
            return EditRefusal{.reason = EditRefusal::Reason::same_name, .target = EditTarget::user_card,
                               .name = saves[i].name};
        }
        needed += blocks_for(saves[i].bytes.size());
    }
    const Room room = room_of(directory);
    if (needed > room.count) {
        return EditRefusal{.reason = EditRefusal::Reason::no_room, .target = EditTarget::user_card, .needed = needed,
                           .free = room.count};
    }
    return std::nullopt;
}

CardChanges add_saves(WritableCard card, const CardDirectory& directory, std::span<const NewSave> saves)
{
    assert(!check_new_saves(directory, saves));
    Room room = room_of(directory);
    CardChanges changes;
    for (const NewSave& save : saves) {
        const std::size_t length = blocks_for(save.bytes.size());
        const PlacedSave placed = place(room, length);
        const std::span<const std::uint8_t> numbers = placed.blocks.view();
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const std::size_t number = numbers[i];
            // The deleted save whose block this was can no longer be undeleted.
            const DirectoryEntry& was = directory.block(number);
            if (deleted(was.state) && was.save_first != 0) {
                const SaveName& name = directory.block(was.save_first).name;
                const auto reused = std::span(changes.reused).first(changes.reused_count);
                if (std::find(reused.begin(), reused.end(), name) == reused.end()) {
                    changes.reused.at(changes.reused_count++) = name;
                }
            }
            changes.written.at(number - 1) = true;
            // Its share of the save's bytes, then zeros to the block's end.
            const std::span<std::uint8_t> block = card.subspan(number * BLOCK_SIZE, BLOCK_SIZE);
            const std::size_t from = std::min(i * BLOCK_SIZE, save.bytes.size());
            const std::size_t to = std::min(from + BLOCK_SIZE, save.bytes.size());
            std::copy(save.bytes.begin() + static_cast<std::ptrdiff_t>(from),
                      save.bytes.begin() + static_cast<std::ptrdiff_t>(to), block.begin());
            std::fill(block.begin() + static_cast<std::ptrdiff_t>(to - from), block.end(), std::uint8_t{0});
            const bool first = i == 0;
            const bool last = i + 1 == numbers.size();
            write_directory_entry(card, number, first ? STATE_FIRST : (last ? STATE_LAST : STATE_MIDDLE),
                        first ? static_cast<std::uint32_t>(length * BLOCK_SIZE) : 0U,
                        last ? NO_NEXT_BLOCK : static_cast<std::uint16_t>(numbers[i + 1] - 1U),
                        first ? &save.name : nullptr);
        }
        changes.placed.at(changes.count++) = placed;
    }
    return changes;
}

ReplacedCard judge_replaced(ByteView file, CardView new_card, bool programs_lost)
{
    ReplacedCard judged;
    const std::optional<CardFile> found = find_card(file);
    if (!found) {
        return judged;
    }
    judged.card = true;
    const CardView card = file.subspan(found->card_offset).first<CARD_SIZE>();
    const CardDirectory directory = read_directory(card);
    if (!directory.problems.empty()) {
        judged.damaged = true;
        return judged;
    }
    const CardDirectory new_directory = read_directory(new_card);
    const auto same_bytes = [&](std::size_t first, std::size_t new_first) {
        const BlockList blocks = save_blocks(directory, first);
        const BlockList new_blocks = save_blocks(new_directory, new_first);
        if (blocks.count != new_blocks.count) {
            return false;
        }
        for (std::size_t i = 0; i < blocks.count; ++i) {
            const auto block = card.subspan(blocks.numbers.at(i) * BLOCK_SIZE, BLOCK_SIZE);
            const auto new_block = new_card.subspan(new_blocks.numbers.at(i) * BLOCK_SIZE, BLOCK_SIZE);
            if (!std::equal(block.begin(), block.end(), new_block.begin())) {
                return false;
            }
        }
        return true;
    };
    for (std::size_t first = 1; first <= SAVE_BLOCKS; ++first) {
        const DirectoryEntry& entry = directory.block(first);
        if (!live_first(entry) || (!programs_lost && is_program(card.subspan(first * BLOCK_SIZE, BLOCK_SIZE)))) {
            continue;
        }
        bool kept = false;
        for (std::size_t new_first = 1; new_first <= SAVE_BLOCKS && !kept; ++new_first) {
            kept = live_first(new_directory.block(new_first)) && new_directory.block(new_first).name == entry.name
                   && same_bytes(first, new_first);
        }
        if (!kept) {
            judged.names.at(judged.lost++) = entry.name;
        }
    }
    return judged;
}

} // namespace romsift
