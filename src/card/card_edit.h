// Changing a card the user already has: a save removed as the PlayStation
// removes it, new saves put in its free blocks, and every other byte kept.
// Functions over a card's bytes in memory; the drivers own the files.
#pragma once

#include "card_format.h"
#include "directory.h"
#include "edit_refusal.h"
#include "programs.h"
#include "single_save.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace romsift {

/// Marks the live save named `name` (its stored bytes, exactly) deleted, as
/// the PlayStation deletes one: each of its blocks' state becomes the
/// deleted one and its check byte is made right; its size, links, name and
/// blocks stay, so that a card manager can still undelete it. The card's
/// directory must be sound. False when no live save has that name.
bool delete_save(WritableCard card, const SaveName& name);

/// A deleted save brought back: its name and its blocks, in chain order.
struct UndeletedSave {
    SaveName name;
    BlockList blocks;
};

/// The chain of the deleted save whose first block is `first`, as it would
/// come back: whole while, linked as the directory links it, it holds as
/// many blocks as its size says, a first block then middle ones then the
/// last, each still in its deleted state; else where it breaks.
struct UndeleteChain {
    bool whole = false;
    BlockList blocks;          ///< in chain order, as far as it holds
    std::size_t broken_at = 0; ///< the block that is no longer its (not whole)
};
UndeleteChain undelete_chain(const CardDirectory& directory, std::size_t first);

/// Brings back the deleted save that `argument` names, as card managers
/// undelete: each block of its chain gets its live state back and its
/// check byte made right; every other byte stays. `argument` is its stored
/// name exactly; else, where no deleted save has that name, NAME@N (N 1 to
/// 15) names the deleted save NAME whose first block is N. It comes back
/// only while its chain, as the directory links it, still holds as many
/// blocks as its size says, a first block then middle ones then the last,
/// each still in its deleted state; and while no live save has its name
/// (games find their saves by name). The card's directory must be sound.
/// Its refusal sets the reason and what it names (not the target or item).
struct Undelete {
    std::optional<EditRefusal> refusal;
    UndeletedSave save;
};
/// `argument` nothing: a name no save can have (too long, or not bytes).
Undelete undelete_save(WritableCard card, std::optional<std::string_view> argument);

/// Where one new save went, and how.
struct PlacedSave {
    BlockList blocks; ///< in chain order, which is ascending
    bool split = false; ///< no run of free blocks was long enough
};

/// Writes directory entry `number` (1 to SAVE_BLOCKS) fresh: its state, its
/// size, its next block (less one, or NO_NEXT_BLOCK), its name when given,
/// zeros, and its check byte.
void write_directory_entry(WritableCard card, std::size_t number, std::uint32_t state, std::uint32_t size,
                           std::uint16_t next, const SaveName* name);

/// Whether a live save of the card has `name`: a second save of that name
/// cannot go on it, nor come back (games find their saves by name).
bool live_save_named(const CardDirectory& directory, const SaveName& name);

/// Whether a save before `saves[index]` has its name: two saves of one
/// name cannot go on one card (games find their saves by name).
bool named_before(std::span<const NewSave> saves, std::size_t index);

/// The blocks of a card whose directory is sound that new saves may take,
/// and those that hold a broken frame, which none may.
struct FreeBlocks {
    std::size_t never_used = 0; ///< free since the card was formatted
    std::size_t of_deleted = 0; ///< a deleted save's
    std::size_t broken = 0;     ///< holding a frame the broken-frame list names

    [[nodiscard]] std::size_t count() const { return never_used + of_deleted; }
};
FreeBlocks free_blocks(const CardDirectory& directory);

/// What putting the new saves on the card did.
struct CardChanges {
    std::array<PlacedSave, SAVE_BLOCKS> placed{}; ///< one per new save, in their order
    std::size_t count = 0;
    /// The deleted saves (by their first block's name) whose blocks new
    /// saves took: they can no longer be undeleted.
    std::array<SaveName, SAVE_BLOCKS> reused{};
    std::size_t reused_count = 0;
    /// The blocks new saves took.
    std::array<bool, SAVE_BLOCKS> written{};
};

/// Why `saves` cannot go on the card, if they cannot: a name live on it or
/// given twice, or too few free blocks. A free block is one never used
/// (STATE_FREE) or one of a deleted save, and holds no frame the
/// broken-frame list names. The card's directory must be sound.
std::optional<EditRefusal> check_new_saves(const CardDirectory& directory, std::span<const NewSave> saves);

/// Puts `saves`, which check_new_saves() accepts, on the card, in their
/// order. Each takes the lowest run of its length of never-used blocks;
/// else the lowest run of free blocks, deleted ones included; else
/// never-used blocks in ascending order, then deleted ones, linked in
/// ascending order (split). Its blocks hold its bytes, then zeros; their
/// directory frames are written fresh: state, size (first block only), next,
/// name (first block only), zeros and the check byte. Nothing else of the
/// card changes.
CardChanges add_saves(WritableCard card, const CardDirectory& directory, std::span<const NewSave> saves);

/// What a card image that a run would replace holds that the user could not
/// make again: its live saves that are neither programs (unless they count
/// as lost too) nor on the new card with the same name and bytes.
struct ReplacedCard {
    bool card = false;       ///< it is a card image at all
    bool damaged = false;    ///< its directory is damaged: what it holds is not known
    std::size_t lost = 0;    ///< saves that would be lost
    std::array<SaveName, SAVE_BLOCKS> names{}; ///< theirs, in card order
};

/// Judges `file`, whole, as a card image that `new_card` would replace.
/// `programs_lost`: its programs count as lost too (nothing of the run
/// would make them again).
ReplacedCard judge_replaced(ByteView file, CardView new_card, bool programs_lost = false);

} // namespace romsift
