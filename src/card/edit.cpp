// One edit of a card; see edit.h.
#include "edit.h"
#include "card_file.h"
#include "text.h"

#include <algorithm>

namespace romsift {
namespace {

// Takes one card edit from a request to a finished image. begin_edit() copies the user's card into
// a CardEdit and makes the removals and undeletes on that copy, add_input() gathers saves input by
// input, and finish_edit() lays the card out in the caller's buffer. The stages share the
// CardEdit: a refusal stored in it stops add_input() and is what finish_edit() answers. Checks
// that need all the gathered saves wait for refusal_for(), which edit_refusal() and finish_edit()
// both call, so the two agree. The remaining functions put a refusal or a result into words in a
// buffer the caller owns.
EditRefusal refused(const CardEdit& edit, EditRefusal::Reason reason)
{
    return EditRefusal{.reason = reason, .target = edit.target, .inputs = edit.inputs};
}

// Fresh card: the blocks first, then the names.
std::optional<EditRefusal> check_fresh(const CardEdit& edit, std::span<const NewSave> saves)
{
    const CardContents& contents = edit.contents;
    // A count below `offered` means some saves were not kept in `contents`, so `saves` is an
    // incomplete list. That has to be refused before the names are compared, or a clash with an
    // unkept save would go unseen.
    if (contents.blocks > SAVE_BLOCKS || contents.count != contents.offered) {
        EditRefusal refusal = refused(edit, EditRefusal::Reason::too_many_blocks);
        refusal.count = contents.offered;
        refusal.needed = contents.blocks;
        return refusal;
    }
    for (std::size_t i = 0; i < saves.size(); ++i) {
        // The save at `i` is the later of the two, so the refusal's `program` describes the second
        // holder of the name, not the first.
        if (named_before(saves, i)) {
            EditRefusal refusal = refused(edit, EditRefusal::Reason::same_name);
            refusal.name = saves[i].name;
            refusal.program = saves[i].program;
            return refusal;
        }
    }
    return std::nullopt;
}

// After "no live (or deleted) save named X on CARD": the names there are,
// where they are few; else where to find them.
void saves_words(Text& text, const EditRefusal& refusal, std::string_view kind, std::string_view card)
{
    constexpr std::size_t FEW = 5;
    // With 5 names all five are written out, joined by commas; with 6 the text points to the
    // --list command instead, so a full card cannot make the message long.
    if (refusal.name_count == 0) {
        text << ", which holds no " << kind << " save";
    } else if (refusal.name_count <= FEW) {
        text << "; its " << kind << " saves: ";
        for (std::size_t i = 0; i < refusal.name_count; ++i) {
            text << (i == 0 ? "" : ", ");
            text.escaped(refusal.names.at(i).data());
        }
    } else {
        text << "; romsift-unpack --list " << card << " lists its saves";
    }
}

// Written after "input file N (LABEL)" or "LABEL".
// The input a refusal concerns. romsift-pack counts its inputs; the page
// lists its files by name, the target card among them, so there a count
// would point at the wrong file.
void input_words(Text& text, const EditRefusal& refusal, const RefusalLabels& labels)
{
    // `item` counts from 0 and people count from 1: item 0 of several inputs reads "input file 1
    // (LABEL)". A lone input needs no number.
    if (refusal.inputs > 1 && labels.voice == RefusalVoice::command_line) {
        text << "input file " << refusal.item + 1 << " (" << labels.item << ")";
    } else {
        text << labels.item;
    }
}

} // namespace

void format_card(WritableCard card)
{
    // The buffer may hold anything beforehand, so the whole card is zeroed first. The save blocks
    // stay zero, as does whatever the steps below leave unwritten.
    std::fill(card.begin(), card.end(), std::uint8_t{0});
    // Frame `number` starts at number * FRAME_SIZE from the start of the card itself, not of the
    // output file: finish_edit() passes only the part after the container's header.
    const auto frame = [&](std::size_t number) { return card.subspan(number * FRAME_SIZE).first<FRAME_SIZE>(); };
    std::copy(CARD_MARK.begin(), CARD_MARK.end(), frame(0).begin());
    seal_frame(frame(0));
    // Directory entries are numbered from 1, since frame 0 holds the card's mark.
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        write_directory_entry(card, number, STATE_FREE, 0, NO_NEXT_BLOCK, nullptr);
    }
    for (std::size_t i = 0; i < BROKEN_LIST_LENGTH; ++i) {
        write_u32(frame(BROKEN_LIST_FRAME + i).data(), NO_BROKEN_FRAME);
        seal_frame(frame(BROKEN_LIST_FRAME + i));
    }
    // Replacement frames and the unused ones: erased.
    std::fill(card.begin() + REPLACEMENT_FRAME * FRAME_SIZE, card.begin() + HEADER_COPY_FRAME * FRAME_SIZE,
              std::uint8_t{0xFF});
    // Copied after frame 0 is sealed, so the copy carries the seal too. The erasing above stops
    // just short of this frame.
    std::copy_n(frame(0).begin(), FRAME_SIZE, frame(HEADER_COPY_FRAME).begin());
}

SoundCardFile read_sound_card_file(ByteView whole_file)
{
    // On not_a_card, `file` and `directory` keep their defaults; on damaged_directory both are
    // already filled in. Callers must look at `refusal` before using either.
    SoundCardFile sound;
    const std::optional<CardFile> found = find_card(whole_file);
    if (!found) {
        sound.refusal = EditRefusal{.reason = EditRefusal::Reason::not_a_card, .target = EditTarget::user_card};
        return sound;
    }
    sound.file = *found;
    // subspan() does no bounds check, so this relies on find_card() reporting only a card that
    // lies whole within the file.
    sound.directory = read_directory(whole_file.subspan(found->card_offset, CARD_SIZE));
    if (!sound.directory.problems.empty()) {
        sound.refusal = EditRefusal{.reason = EditRefusal::Reason::damaged_directory, .target = EditTarget::user_card,
                                    .problems = sound.directory.problems};
    }
    return sound;
}

// Works in a fixed order: load the card, check the form, remove, undelete. The first failure ends
// it and leaves the changes made so far in edit.card; the stored refusal then keeps finish_edit()
// from writing that half-changed card.
void begin_edit(CardEdit& edit, const EditRequest& request)
{
    edit.target = request.target;
    edit.form = request.form;
    edit.chosen_name = request.chosen_name;
    edit.inputs = request.inputs;
    // The same CardEdit can be begun again, so the state of the last edit is cleared here. The
    // bytes of `card`, `header` and the name arrays are not: the zero counts, the empty
    // header_form and the target say that they mean nothing yet.
    edit.inputs_added = 0;
    edit.header_form.reset();
    edit.removed_count = 0;
    edit.undeleted_count = 0;
    edit.contents.clear();
    edit.left_out_count = 0;
    edit.left_out_input = 0;
    edit.left_out_of_several = false;
    edit.refusal.reset();
    if (request.target == EditTarget::fresh_card) {
        return; // formatted where it is finished
    }

    const SoundCardFile sound = read_sound_card_file(request.card_file);
    if (sound.refusal) {
        edit.refusal = sound.refusal;
        // read_sound_card_file() knows nothing of the edit, so the number of inputs is filled in
        // here.
        edit.refusal->inputs = edit.inputs;
        return;
    }
    const ByteView card = request.card_file.subspan(sound.file.card_offset, CARD_SIZE);
    // Removals and undeletes work on this copy; the bytes of request.card_file stay as they were.
    std::copy(card.begin(), card.end(), edit.card.begin());
    // A card at offset 0 has no header, and header_form then stays empty. `header` has room for
    // GME_HEADER_SIZE bytes, so no form may place its card further in than that.
    if (sound.file.card_offset > 0) {
        std::copy_n(request.card_file.begin(), sound.file.card_offset, edit.header.begin());
        edit.header_form = sound.file.form;
    }
    // Such a form's header can only be taken over from a card already in that form: a .vgs asked
    // for over a raw card is refused. This comes before the removals, so none is made for nothing.
    if (container_of(request.form).writing == FormWriting::kept && sound.file.form != request.form) {
        edit.refusal = refused(edit, EditRefusal::Reason::header_not_kept);
        edit.refusal->form = request.form;
        return;
    }
    for (std::size_t i = 0; i < request.removals.size(); ++i) {
        const std::optional<SaveName>& name = request.removals[i];
        // An empty name is refused like one that matches nothing, and is tested first so that it
        // is not dereferenced. Each removal sees the card as the earlier ones left it, so the
        // order of the list matters.
        if (!name || !delete_save(edit.card, *name)) {
            edit.refusal = refused(edit, EditRefusal::Reason::no_live_save);
            edit.refusal->item = i;
            // Read again from the changed card, so the names offered leave out saves already
            // removed in this edit. With A and B live and removals A, X, the refusal has item 1
            // and names only B.
            const CardDirectory directory = read_directory(edit.card);
            const BlockList live = live_saves(directory);
            for (const std::uint8_t first : live.view()) {
                edit.refusal->names.at(edit.refusal->name_count++) = directory.block(first).name;
            }
            return;
        }
        edit.removed.at(edit.removed_count++) = *name;
    }
    // Undeletes come after all the removals, so a live save removed above no longer stands in the
    // way of a deleted one with its name.
    for (std::size_t i = 0; i < request.undeletes.size(); ++i) {
        const Undelete undelete = undelete_save(edit.card, request.undeletes[i]);
        if (undelete.refusal) {
            edit.refusal = undelete.refusal;
            // The undelete is judged by undelete_save(), which sees one argument and the card; its
            // place in the list and the number of inputs are added here.
            edit.refusal->item = i;
            edit.refusal->inputs = edit.inputs;
            return;
        }
        edit.undeleted.at(edit.undeleted_count++) = undelete.save;
    }
}

namespace {

// A card's live saves that are not programs: an input card gives only its
// programs.
void note_left_out(CardEdit& edit, const InputFile& input, std::size_t item)
{
    if (!input.sound_card()) {
        return;
    }
    const CardDirectory& directory = input.report.directory;
    const BlockList live = live_saves(directory);
    for (const std::uint8_t first : live.view()) {
        if (input.program_block(first)) {
            continue;
        }
        // The count is 0 only until the first left-out save, so left_out_input keeps the input
        // that held it. It must be set before the comparison below, which would otherwise compare
        // with a stale 0.
        if (edit.left_out_count == 0) {
            edit.left_out_input = item;
        }
        // Stays true once set. If inputs 0 and 2 both hold such saves, left_out_input is 0 and
        // this turns true at input 2.
        edit.left_out_of_several = edit.left_out_of_several || edit.left_out_input != item;
        // Names stop at the array's size while the count goes on, so left_out_count can be larger
        // than the array: two cards, each with SAVE_BLOCKS game saves, give twice as many as there
        // are names. Readers must clamp, as left_out_view() does.
        if (edit.left_out_count < edit.left_out.size()) {
            edit.left_out.at(edit.left_out_count) = directory.block(first).name;
        }
        ++edit.left_out_count;
    }
}

} // namespace

bool add_input(CardEdit& edit, const InputFile& input)
{
    if (edit.refusal) {
        return false;
    }
    // Counted before the input is judged, so a refused input has its own number: the third call
    // gives item 2. Calls after a refusal return above and count nothing.
    const std::size_t item = edit.inputs_added++;
    // Too many saves are not refused here: `contents` records how many were offered and how many
    // kept, and refusal_for() decides once all inputs are in.
    const GatheredInput gathered = gather_input(edit.contents, input, edit.chosen_name ? &*edit.chosen_name : nullptr);
    if (gathered.fault) {
        edit.refusal = refused(edit, EditRefusal::Reason::single_save_fault);
        edit.refusal->fault = *gathered.fault;
    } else if (gathered.saves == 0) {
        edit.refusal = refused(edit, EditRefusal::Reason::no_program);
    } else {
        // Reached only when the input gave a save. A card holding nothing but game saves is
        // refused as no_program, and its saves are not noted as left out.
        note_left_out(edit, input, item);
        return true;
    }
    edit.refusal->item = item;
    return false;
}

namespace {

// The saves gathered, as the card's writer takes them.
std::span<const NewSave> new_saves_of(const CardEdit& edit, std::array<NewSave, SAVE_BLOCKS>& saves)
{
    // Keeps the order of contents.saves, which finish_edit() relies on when it matches placed
    // saves to gathered ones by index. The returned span points into the caller's `saves`, which
    // must outlive it.
    const CardContents& contents = edit.contents;
    for (std::size_t i = 0; i < contents.count; ++i) {
        const CardSave& save = contents.saves.at(i);
        saves.at(i) = NewSave{.bytes = save.bytes, .name = save.name, .program = save.program};
    }
    return std::span(saves).first(contents.count);
}

// Why the edit gives no card, if it does not: on the user's card, whose
// directory is `directory`, or on a fresh one.
std::optional<EditRefusal> refusal_for(const CardEdit& edit, std::span<const NewSave> new_saves,
                                       const CardDirectory& directory)
{
    // A stored refusal wins: after it the card may be half changed and the inputs incomplete, so
    // the checks below would judge the wrong state.
    if (edit.refusal) {
        return edit.refusal;
    }
    const CardContents& contents = edit.contents;
    if (edit.chosen_name && contents.programs > 1) { // game saves keep their own names
        EditRefusal refusal = refused(edit, EditRefusal::Reason::name_names_one);
        refusal.count = contents.programs;
        return refusal;
    }
    // Returns before `directory` is used, which is why callers can pass an empty one for a fresh
    // card.
    if (edit.target == EditTarget::fresh_card) {
        return check_fresh(edit, new_saves);
    }
    // Must come before check_new_saves(), which would otherwise be given only the saves that were
    // kept and could find room for them.
    if (contents.count != contents.offered) { // more than a card holds at all
        EditRefusal refusal = refused(edit, EditRefusal::Reason::no_room);
        refusal.needed = contents.blocks;
        refusal.free = free_blocks(directory).count();
        return refusal;
    }
    std::optional<EditRefusal> refusal = check_new_saves(directory, new_saves);
    if (refusal) {
        // check_new_saves() is not given the edit, so the number of inputs is added here.
        refusal->inputs = edit.inputs;
    }
    return refusal;
}

} // namespace

std::optional<EditRefusal> edit_refusal(const CardEdit& edit)
{
    std::array<NewSave, SAVE_BLOCKS> saves{};
    const bool fresh = edit.target == EditTarget::fresh_card;
    // For a fresh card edit.card is not read: begin_edit() does not load it, so it may hold an
    // earlier edit's card.
    return refusal_for(edit, new_saves_of(edit, saves), fresh ? CardDirectory{} : read_directory(edit.card));
}

EditAnswer finish_edit(const CardEdit& edit, ImageBuffer out)
{
    EditAnswer answer;
    std::array<NewSave, SAVE_BLOCKS> saves{};
    const std::span<const NewSave> new_saves = new_saves_of(edit, saves);
    const bool fresh = edit.target == EditTarget::fresh_card;
    answer.refusal = refusal_for(edit, new_saves, fresh ? CardDirectory{} : read_directory(edit.card));
    // Nothing has been written to `out` up to here, so a refused edit leaves the buffer untouched.
    if (answer.refusal) {
        return answer;
    }
    // The image is the header in [0, card_at) followed by CARD_SIZE bytes of card; `out` has to be
    // large enough for both.
    const std::size_t card_at = card_offset_of(edit.form);
    const WritableCard card = std::span(out).subspan(card_at).first<CARD_SIZE>();
    if (fresh) {
        format_card(card);
    } else {
        std::copy(edit.card.begin(), edit.card.end(), card.begin());
    }
    // The directory is read from the output, not from edit.card, so one call serves both the newly
    // formatted card and the copied one. Saves are added only to the output, which lets the same
    // edit be finished again.
    const CardChanges changes = add_saves(card, read_directory(card), new_saves);
    // The user's header is reused only when the form stays the same. An empty header_form equals
    // no form, so a raw card written as .gme passes no kept bytes.
    const ByteView kept = edit.header_form == edit.form ? std::span(edit.header).first(card_at) : ByteView{};
    // Written after the saves are added, because a .gme header repeats parts of the directory and
    // would otherwise describe the card without them.
    write_card_header(edit.form, std::span(out).first(card_at), card, kept, changes.written);

    EditDone& done = answer.done;
    done.form = edit.form;
    done.size = card_at + CARD_SIZE;
    // The arrays are copied whole, so entries past the matching count may be left from an earlier
    // edit; only the counts say which are valid.
    done.removed = edit.removed;
    done.removed_count = edit.removed_count;
    done.undeleted = edit.undeleted;
    done.undeleted_count = edit.undeleted_count;
    for (std::size_t i = 0; i < changes.count; ++i) {
        // Entry `i` of changes.placed belongs to gathered save `i`: the name and problems come
        // from the input, the blocks and the split from where it was placed.
        const CardSave& save = edit.contents.saves.at(i);
        done.added.at(i) = AddedSave{.name = save.name, .blocks = changes.placed.at(i).blocks,
                                     .split = changes.placed.at(i).split, .program = save.program,
                                     .problems = save.problems};
    }
    done.added_count = changes.count;
    done.reused = changes.reused;
    done.reused_count = changes.reused_count;
    done.written = changes.written;
    done.left_out = edit.left_out;
    done.left_out_count = edit.left_out_count;
    done.left_out_input = edit.left_out_input;
    done.left_out_of_several = edit.left_out_of_several;
    return answer;
}

std::string_view refusal_words(const EditRefusal& refusal, const RefusalLabels& labels, std::span<char> out)
{
    Text text(out);
    const SaveName& name = refusal.name;
    // The view ends at the first zero byte, so a stored name has to contain one.
    const std::string_view shown(name.data());
    switch (refusal.reason) {
    case EditRefusal::Reason::not_a_card: text << labels.target << ": not a card image"; break;
    case EditRefusal::Reason::header_not_kept:
        text << labels.target << " is not a ." << card_form_name(refusal.form) << " card: a card is written as ."
             << card_form_name(refusal.form) << " only over one, whose header it keeps";
        break;
    case EditRefusal::Reason::damaged_directory: {
        text << labels.target << ": its directory is damaged: ";
        std::string_view separator;
        // A directory can have several problems at once; they are all listed, in the table's
        // order, with "; " between them.
        for (const auto& problem : DIRECTORY_PROBLEM_NAMES) {
            if (refusal.problems.has(problem.flag)) {
                text << separator << problem.words;
                separator = "; ";
            }
        }
        break;
    }
    case EditRefusal::Reason::no_live_save:
        text << "no live save named " << labels.item << " on " << labels.target;
        saves_words(text, refusal, "live", labels.target);
        break;
    case EditRefusal::Reason::no_deleted_save:
        text << "no deleted save named " << labels.item << " on " << labels.target;
        saves_words(text, refusal, "deleted", labels.target);
        break;
    case EditRefusal::Reason::several_deleted: {
        text << "several deleted saves are named ";
        text.escaped(shown) << " (first blocks ";
        std::string_view separator;
        for (const std::uint8_t first : refusal.blocks.view()) {
            text << separator << std::size_t{first};
            separator = ", ";
        }
        text << "): say which, as ";
        // The first candidate serves as the example. For blocks 2 and 7 the text reads "(first
        // blocks 2, 7): say which, as NAME@2", so `blocks` must not be empty for this reason.
        text.escaped(shown) << "@" << std::size_t{refusal.blocks.numbers[0]};
        break;
    }
    case EditRefusal::Reason::undelete_taken:
        text << "the deleted save ";
        text.escaped(shown) << " cannot come back: block " << std::size_t{refusal.blocks.numbers[0]}
                            << " no longer holds its chain";
        break;
    case EditRefusal::Reason::undelete_live:
        text << "a save named ";
        text.escaped(shown) << " is live on the card: games find saves by name, so the deleted one cannot come back";
        break;
    case EditRefusal::Reason::single_save_fault:
        input_words(text, refusal, labels);
        text << ": ";
        switch (refusal.fault) {
        case SingleSave::Fault::size_zero: text << "its save's size is 0"; break;
        case SingleSave::Fault::size_too_large:
        case SingleSave::Fault::too_many_blocks:
            text << "its save is larger than the " << SAVE_BLOCKS << " blocks a card holds";
            break;
        case SingleSave::Fault::size_not_length: text << "its save's size is not its length"; break;
        case SingleSave::Fault::not_whole_blocks:
            text << "its save is not whole blocks of " << BLOCK_SIZE << " bytes";
            break;
        case SingleSave::Fault::name_unended:
            text << "no zero byte ends the save's name in its first " << HEADER54_NAME_SIZE << " bytes";
            break;
        case SingleSave::Fault::name_empty: text << "its save's name is empty"; break;
        case SingleSave::Fault::none: break;
        }
        break;
    case EditRefusal::Reason::no_program:
        // The page falls back to the counted wording when it has no label, since its own sentence
        // would end without naming anything. no_program_words() writes to `out` itself, so nothing
        // may go through `text` before this return.
        if (labels.voice == RefusalVoice::command_line || labels.item.empty()) {
            return no_program_words(refusal.item, refusal.inputs, out);
        }
        text << "no PocketStation program in " << labels.item;
        // Taking an input off the list helps only if others remain.
        if (refusal.inputs > 1) {
            text << ": take it off the list";
        }
        break;
    case EditRefusal::Reason::name_names_one:
        text << "--name names one program, and the inputs give " << refusal.count;
        break;
    // Also writes straight to `out`, bypassing `text`.
    case EditRefusal::Reason::too_many_blocks: return too_large_words(refusal.count, refusal.needed, out);
    case EditRefusal::Reason::same_name:
        if (refusal.target == EditTarget::fresh_card) {
            text << (refusal.program ? "two programs" : "two saves") << " would be named ";
            text.escaped(shown) << " on the card";
        } else {
            text << "two inputs give the name ";
            text.escaped(shown);
        }
        break;
    case EditRefusal::Reason::name_live:
        text << "a save named ";
        text.escaped(shown) << " is already on the card";
        // Only a new program comes with advice on replacing the live save; for a game save the
        // sentence ends after "already on the card".
        if (refusal.program && labels.voice == RefusalVoice::page) {
            text << ": tick ";
            text.escaped(shown) << " under Remove to replace it";
        } else if (refusal.program) {
            text << ": add --remove ";
            text.escaped(shown) << " to replace it";
        }
        break;
    case EditRefusal::Reason::no_room:
        text << "the new saves need " << refusal.needed << (refusal.needed == 1 ? " block" : " blocks")
             << ", and the card has " << refusal.free << " free: ";
        if (labels.voice == RefusalVoice::page) {
            text << "tick saves under Remove to free their blocks";
        } else {
            text << "--remove NAME frees a save's blocks, and romsift-unpack --list " << labels.target << " lists the saves";
        }
        break;
    }
    return text.view();
}

std::string_view block_words(std::span<const std::uint8_t> blocks, BlockRuns runs, std::span<char> out)
{
    Text text(out);
    // `blocks` must not be empty: under as_range an empty list would reach front() and back()
    // below.
    if (blocks.size() == 1) {
        text << "block " << std::size_t{blocks[0]};
        return text.view();
    }
    // Under `listed` this starts false and stays so. Otherwise it survives only while each block
    // is exactly one above the block before it: 3, 4, 5 gives "blocks 3 to 5", while 3, 5 or 5, 4
    // is listed.
    bool run = runs == BlockRuns::as_range;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        run = run && blocks[i] == blocks[i - 1] + 1;
    }
    if (run) {
        text << "blocks " << std::size_t{blocks.front()} << " to " << std::size_t{blocks.back()};
        return text.view();
    }
    text << "blocks ";
    std::string_view separator;
    for (const std::uint8_t number : blocks) {
        text << separator << std::size_t{number};
        separator = ", ";
    }
    return text.view();
}

std::size_t done_count(const EditDone& done, DoneKind kind)
{
    switch (kind) {
    case DoneKind::removed: return done.removed_count;
    case DoneKind::undeleted: return done.undeleted_count;
    case DoneKind::added: return done.added_count;
    case DoneKind::reused: return done.reused_count;
    }
    // Reached only by a value outside the enumerators; a count of 0 makes done_words() answer with
    // empty text for it.
    return 0;
}

std::string_view done_words(const EditDone& done, DoneKind kind, std::size_t index, bool would, std::span<char> out)
{
    Text text(out);
    // An index past the end gives empty text, and this test also keeps the at() calls below from
    // throwing.
    if (index >= done_count(done, kind)) {
        return text.view();
    }
    // Scratch space for block_words(), separate from `out` because `text` is partway through
    // writing there. The view it returns is copied into `text` before this array goes away.
    std::array<char, 64> blocks{};
    switch (kind) {
    case DoneKind::removed:
        text << (would ? "would mark " : "marked ");
        text.escaped(done.removed.at(index).data()) << " deleted";
        break;
    case DoneKind::undeleted: {
        const UndeletedSave& save = done.undeleted.at(index);
        text << (would ? "would undelete " : "undeleted ");
        text.escaped(save.name.data()) << " in " << block_words(save.blocks.view(), BlockRuns::listed, blocks);
        break;
    }
    case DoneKind::added: {
        const AddedSave& save = done.added.at(index);
        text << (would ? "would add " : "added ");
        text.escaped(save.name.data()) << " in " << block_words(save.blocks.view(), BlockRuns::as_range, blocks);
        if (save.split) {
            text << " (split: no run of " << save.blocks.count << " free blocks)";
        }
        break;
    }
    case DoneKind::reused:
        text << "the deleted save ";
        text.escaped(done.reused.at(index).data())
            << (would ? " could no longer be undeleted: new saves would take its blocks"
                      : " can no longer be undeleted: new saves took its blocks");
        break;
    }
    return text.view();
}

} // namespace romsift
