// Why an edit of a card gives no card, as data, and in the commands' words.
#pragma once

#include "card_format.h"
#include "directory.h"
#include "programs.h"
#include "single_save.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace romsift {

/// What an edit writes its saves onto.
enum class EditTarget : std::uint8_t {
    fresh_card, ///< a freshly formatted card
    user_card,  ///< the user's card, every byte not changed kept
};

/// Why an edit gives no card: the first thing found wrong, as data. Which
/// checks come first depends on the target: on a fresh card, the blocks the
/// saves need and then their names; on the user's card, each save's name in
/// turn and then the room.
struct EditRefusal {
    enum class Reason : std::uint8_t {
        not_a_card,        ///< the target file holds no whole card
        damaged_directory, ///< the target card's directory is damaged: `problems`
        header_not_kept,   ///< the form is written only over a card of its own, and the target is not one
        no_live_save,      ///< removal `item` names no live save: the live ones are `names`
        no_deleted_save,   ///< undelete `item` names no deleted save: the deleted ones are `names`
        several_deleted,   ///< undelete `item` names several deleted saves, `name`: their first blocks are `blocks`
        undelete_taken,    ///< undelete `item`: the deleted save `name` lost block `blocks[0]` to another save
        undelete_live,     ///< undelete `item`: a save named `name` is live
        single_save_fault, ///< input `item` is a single save refused for `fault`
        no_program,        ///< input `item` gives no save
        name_names_one,    ///< a chosen name, and the inputs give `count` programs
        too_many_blocks,   ///< fresh card: the `count` saves need `needed` blocks, more than a card holds
        same_name,         ///< two new saves have `name` (`program`: the second is a program)
        name_live,         ///< user's card: a live save has `name` (`program`: the new one is a program)
        no_room,           ///< user's card: the saves need `needed` blocks, and `free` are free
    } reason;
    EditTarget target = EditTarget::fresh_card;
    std::size_t item = 0;   ///< the removal or input concerned, from 0
    std::size_t inputs = 0; ///< the inputs the edit was given
    SaveName name{};
    bool program = false;
    std::size_t count = 0;
    std::size_t needed = 0;
    std::size_t free = 0;
    SingleSave::Fault fault = SingleSave::Fault::none;
    CardForm form = CardForm::raw; ///< header_not_kept: the form asked for
    DirectoryProblems problems{};
    BlockList blocks{};
    std::array<SaveName, SAVE_BLOCKS> names{}; ///< of the card's live or deleted saves, in card order
    std::size_t name_count = 0;
};

/// Each reason's name, as the page's JSON calls it.
struct RefusalName {
    EditRefusal::Reason reason;
    const char* name;
};
inline constexpr std::array REFUSAL_NAMES{
    RefusalName{EditRefusal::Reason::not_a_card, "not-a-card"},
    RefusalName{EditRefusal::Reason::damaged_directory, "damaged-directory"},
    RefusalName{EditRefusal::Reason::header_not_kept, "header-not-kept"},
    RefusalName{EditRefusal::Reason::no_live_save, "no-live-save"},
    RefusalName{EditRefusal::Reason::no_deleted_save, "no-deleted-save"},
    RefusalName{EditRefusal::Reason::several_deleted, "several-deleted"},
    RefusalName{EditRefusal::Reason::undelete_taken, "undelete-taken"},
    RefusalName{EditRefusal::Reason::undelete_live, "undelete-live"},
    RefusalName{EditRefusal::Reason::single_save_fault, "single-save-fault"},
    RefusalName{EditRefusal::Reason::no_program, "no-program"},
    RefusalName{EditRefusal::Reason::name_names_one, "name-names-one"},
    RefusalName{EditRefusal::Reason::too_many_blocks, "too-many-blocks"},
    RefusalName{EditRefusal::Reason::same_name, "same-name"},
    RefusalName{EditRefusal::Reason::name_live, "name-live"},
    RefusalName{EditRefusal::Reason::no_room, "no-room"},
};
constexpr bool refusal_names_in_order()
{
    for (std::size_t i = 0; i < REFUSAL_NAMES.size(); ++i) {
        if (static_cast<std::size_t>(REFUSAL_NAMES.at(i).reason) != i) {
            return false;
        }
    }
    return static_cast<std::size_t>(EditRefusal::Reason::no_room) + 1 == REFUSAL_NAMES.size();
}
static_assert(refusal_names_in_order(), "every refusal has its name, in order");

/// Whose words a refusal is said in: what to do next is an option on the
/// command line, a box to tick on the page; an input is counted on the
/// command line, named by its file's name on the page.
enum class RefusalVoice : std::uint8_t { command_line, page };

/// What the words of a refusal call the files it concerns, as safe text:
/// the target card's file, and the removal or undelete (as given) or the
/// input named by the refusal's `item`; and whose words they are.
struct RefusalLabels {
    std::string_view target;
    std::string_view item;
    RefusalVoice voice = RefusalVoice::command_line;
};

/// The refusal in romsift-pack's words (after "romsift-pack: "), into `out`.
std::string_view refusal_words(const EditRefusal& refusal, const RefusalLabels& labels, std::span<char> out);

} // namespace romsift
