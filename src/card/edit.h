// One edit of a card, as romsift-pack and the page both make it: begin with
// the target (a freshly formatted card, or the user's card and the saves to
// mark deleted on it), add each input's saves in turn, and finish with the
// card image and what was done, or with the one reason there is none. Over
// bytes in memory: the drivers read the files, write the image and say the
// answer.
#pragma once

#include "card_edit.h"
#include "edit_refusal.h"
#include "card_file.h"
#include "card_format.h"
#include "directory.h"
#include "input_file.h"
#include "pack.h"
#include "programs.h"
#include "rom_extract.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace romsift {

struct EditRequest {
    EditTarget target = EditTarget::fresh_card;
    /// user_card: the file that holds it, whole (empty when it could not be
    /// read whole: it is then no card image).
    ByteView card_file;
    /// user_card: the live saves to mark deleted first, in order, by their
    /// stored names; nothing for a name that no save can have.
    std::span<const std::optional<SaveName>> removals;
    /// user_card: the deleted saves to bring back next, in order, each as
    /// undelete_save() takes its argument.
    std::span<const std::optional<std::string_view>> undeletes;
    /// The name of the one program the inputs give (romsift-pack --name).
    std::optional<SaveName> chosen_name;
    /// The form of the image written: raw, gme, or (over a card of that
    /// form) vgs. A .gme keeps the user card's own .gme header, with its
    /// copies of the directory refreshed; a .vgs keeps its header as it is.
    CardForm form = CardForm::raw;
    /// How many inputs the edit is given: the words of a refusal count them.
    std::size_t inputs = 0;
};

/// One save the edit put on the card.
struct AddedSave {
    SaveName name;
    BlockList blocks;         ///< in chain order
    bool split = false;       ///< no run of free blocks was long enough
    bool program = false;     ///< a PocketStation program
    ProgramProblems problems; ///< a program's header checked as it is on the card
};

/// What the edit did.
struct EditDone {
    std::size_t size = 0; ///< of the card image, at the start of the output
    CardForm form = CardForm::raw;
    std::array<SaveName, SAVE_BLOCKS> removed{}; ///< marked deleted, in order
    std::size_t removed_count = 0;
    std::array<UndeletedSave, SAVE_BLOCKS> undeleted{}; ///< brought back, in order
    std::size_t undeleted_count = 0;
    std::array<AddedSave, SAVE_BLOCKS> added{}; ///< in the inputs' order
    std::size_t added_count = 0;
    /// Deleted saves (by their first block's name) whose blocks new saves
    /// took: they can no longer be undeleted.
    std::array<SaveName, SAVE_BLOCKS> reused{};
    std::size_t reused_count = 0;
    /// The blocks new saves took.
    std::array<bool, SAVE_BLOCKS> written{};
    /// Live saves of the input cards that are not programs, and so not
    /// added: the first SAVE_BLOCKS of their names, how many in all, and
    /// the input that held the first of them (and whether others did too).
    std::array<SaveName, SAVE_BLOCKS> left_out{};
    std::size_t left_out_count = 0;
    std::size_t left_out_input = 0;
    bool left_out_of_several = false;

    [[nodiscard]] std::span<const AddedSave> added_view() const { return std::span(added).first(added_count); }
    [[nodiscard]] std::span<const SaveName> left_out_view() const
    {
        return std::span(left_out).first(std::min(left_out_count, left_out.size()));
    }
};

/// The answer: the card image and what was done, or why there is none.
struct EditAnswer {
    std::optional<EditRefusal> refusal;
    EditDone done; ///< when there is no refusal
};

/// An edit under way. Large (a card, its header and the saves gathered):
/// keep it in static storage.
struct CardEdit {
    EditTarget target = EditTarget::fresh_card;
    CardForm form = CardForm::raw;
    std::optional<SaveName> chosen_name;
    std::size_t inputs = 0;
    std::size_t inputs_added = 0;
    /// The user's card with the removals made (a fresh card is formatted
    /// where the edit is finished).
    std::array<std::uint8_t, CARD_SIZE> card{};
    /// The user card's own header (its first card_offset_of(header_form)
    /// bytes), when it has one.
    std::array<std::uint8_t, GME_HEADER_SIZE> header{};
    std::optional<CardForm> header_form;
    std::array<SaveName, SAVE_BLOCKS> removed{};
    std::size_t removed_count = 0;
    std::array<UndeletedSave, SAVE_BLOCKS> undeleted{};
    std::size_t undeleted_count = 0;
    CardContents contents;
    /// Input cards' live saves that are not programs: see EditDone.
    std::array<SaveName, SAVE_BLOCKS> left_out{};
    std::size_t left_out_count = 0;
    std::size_t left_out_input = 0;
    bool left_out_of_several = false;
    std::optional<EditRefusal> refusal; ///< the first; nothing is added after it
};

/// A file read as a card that saves go onto or come off: where its card
/// is, and its directory, when it is a whole card whose directory is sound.
struct SoundCardFile {
    std::optional<EditRefusal> refusal; ///< not_a_card or damaged_directory; nothing else is set then
    CardFile file{};
    CardDirectory directory{};
};
SoundCardFile read_sound_card_file(ByteView whole_file);

/// Starts an edit: on a fresh card, or on the user's card, read, with its
/// removals made and then its undeletes. A refusal is kept for finish_edit().
void begin_edit(CardEdit& edit, const EditRequest& request);

/// Adds what one input gives, after the inputs before it: a single save's
/// save, or every program. False once the edit is refused; the first input
/// that fails refuses it.
bool add_input(CardEdit& edit, const InputFile& input);

/// Why the edit would give no card, if it would not: what finish_edit()
/// says, without writing the card.
std::optional<EditRefusal> edit_refusal(const CardEdit& edit);

/// The card image of the edit's form, at the start of `out`, and what was
/// done; or the refusal. The edit itself is left as it was, so that it can
/// be finished again.
EditAnswer finish_edit(const CardEdit& edit, ImageBuffer out);

/// Writes a freshly formatted card with no saves: its header, every
/// directory entry free, no broken frame, the unused frames erased.
void format_card(WritableCard card);

/// How block_words says several blocks.
enum class BlockRuns : std::uint8_t {
    as_range, ///< a run as "blocks 3 to 5" (romsift-pack), others listed
    listed,   ///< always listed: "blocks 3, 4, 5" (romsift-unpack, as a card's chain reads)
};

/// A save's blocks as the commands say them: "block 3", "blocks 3 to 5",
/// "blocks 1, 3, 4".
std::string_view block_words(std::span<const std::uint8_t> blocks, BlockRuns runs, std::span<char> out);

/// What an edit did to one save, each a line of its report: marked deleted,
/// brought back, added, or a deleted save whose blocks new saves took.
enum class DoneKind : std::uint8_t { removed, undeleted, added, reused };
/// The order of a report's lines: what was removed first, as the edit does it.
inline constexpr std::array<DoneKind, 4> DONE_KINDS{DoneKind::removed, DoneKind::undeleted, DoneKind::added,
                                                    DoneKind::reused};

/// The number of saves `done` names under `kind`.
std::size_t done_count(const EditDone& done, DoneKind kind);

/// The line for the `index`th save of `kind` in `done`, in romsift-pack's
/// words (after "romsift-pack: "), which the page shows beside the card to
/// be: "added NAME in blocks 3, 7, 9 (split: no run of 3 free blocks)".
/// `would`: as a run that writes nothing says it ("would add ...").
std::string_view done_words(const EditDone& done, DoneKind kind, std::size_t index, bool would, std::span<char> out);

} // namespace romsift
