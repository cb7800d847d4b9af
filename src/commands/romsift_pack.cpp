// romsift-pack: puts PocketStation programs, and saves from single-save files, on a
// memory card image: a freshly formatted one, or (--onto) the user's own
// card with every other byte kept, saves removed from it as the PlayStation
// removes them.
//
// The run, in stages: take the options and the paths, and judge the
// output's form by its name; read the card (--onto) and begin the edit,
// removing the saves named; read every input in turn into the edit; finish
// it (the saves placed, or the one reason they cannot be); make sure that
// an existing output holds nothing the user could not make again; write the
// card whole; say what was done. Every message goes to standard error: a failure's,
// which ends the run with 1 and leaves the output as it was, or the lines
// that say what was written, then any warnings. --help and --version
// answer on standard output.
#include "ascii.h"
#include "card_file.h"
#include "entry.h"
#include "inputs.h"
#include "options.h"
#include "edit.h"
#include "file_lock.h"
#include "pack.h"
#include "write_output.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace {

using namespace romsift::commands;
using romsift::CARD_IMAGE_SIZE;
using romsift::CARD_SIZE;
using romsift::PathChar;

// In static storage: the file read (the user's card, an input, an existing
// output), its .bin and its programs put together, the edit (the card and
// the saves gathered for it), and the card written. No heap of the tool's own.
std::array<std::uint8_t, CARD_IMAGE_SIZE> input_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image;
romsift::CardEdit edit;
std::array<std::uint8_t, CARD_IMAGE_SIZE> written_image;
// CARD as it was read, when OUTPUT is CARD: it must be so still when replaced.
std::array<std::uint8_t, CARD_IMAGE_SIZE> card_as_read;

constexpr std::array OPTIONS{
    OptionSpec{.name = "--name", .takes_value = true},     OptionSpec{.name = "--onto", .takes_value = true},
    OptionSpec{.name = "--remove", .takes_value = true, .repeats = true},
    OptionSpec{.name = "--undelete", .takes_value = true, .repeats = true},
    OptionSpec{.name = "--blank", .takes_value = false},   OptionSpec{.name = "--force", .takes_value = false},
    OptionSpec{.name = "--dry-run", .takes_value = false},
};
enum Option : std::size_t { NAME, ONTO, REMOVE, UNDELETE, BLANK, FORCE, DRY_RUN };

constexpr CommandText COMMAND{
    .name = "romsift-pack",
    .usage = "usage: romsift-pack [--onto CARD [--remove NAME]... [--undelete NAME]...] [--name NAME] [--force] [--dry-run] "
             "[INPUT...] OUTPUT | --blank [--force] [--dry-run] OUTPUT\n",
    .about = "\nPuts the PocketStation programs of the INPUT files, and the saves of single-save\n"
             "files, in the order given, on a memory card image: a freshly formatted one, or\n"
             "CARD with every other byte kept. OUTPUT is a .gme image when its name ends in\n"
             ".gme, else a raw 131,072-byte card (or, over a .vgs CARD, a .vgs or .mem).\n"
             "An input may be a program (.bin), a single save (.mcs, .ps1, .psx, .mcb, .mcx,\n"
             ".pda, or a save's blocks in a file named by the save) or a card image; a card\n"
             "gives every program on it. An OUTPUT that holds saves that are not programs\n"
             "is not replaced without --force.\n"
             "\n"
             "  --onto CARD     add to CARD, a card image (it may be OUTPUT too)\n"
             "  --remove NAME   mark CARD's save NAME deleted first (repeatable);\n"
             "                  romsift-unpack --list CARD lists the names\n"
             "  --undelete NAME bring CARD's deleted save NAME back, after the removals\n"
             "                  (repeatable; NAME@N for the one whose first block is N)\n"
             "  --blank         write a freshly formatted card with no saves as OUTPUT\n"
             "  --name NAME     the name of the one program (7 to 20 printable ASCII\n"
             "                  characters, without ? or *, with P as the 7th)\n"
             "  --force         replace OUTPUT whatever it holds\n"
             "  --dry-run       say what would be done, and write nothing\n"
             "  --help          show this and exit\n"
             "  --version       show the version and exit\n"
             "  --              end of options: the paths follow\n",
    .options = OPTIONS,
};

// The extension of a path's last name, lower case, without its dot; "" for
// none, or for one that is not short ASCII.
std::string_view extension_of(const PathChar* path, std::array<char, 8>& buffer)
{
    const PathChar* dot = nullptr;
    for (const PathChar* at = path + romsift::last_name_at(path); *at != 0; ++at) {
        if (*at == '.') {
            dot = at;
        }
    }
    if (dot == nullptr) {
        return {};
    }
    std::size_t length = 0;
    for (const PathChar* at = dot + 1; *at != 0; ++at) {
        if (length == buffer.size() || !romsift::printable_ascii(*at)) {
            return {};
        }
        buffer.at(length++) = static_cast<char>(romsift::ascii_lower(*at));
    }
    return {buffer.data(), length};
}

// An argument as bytes (on Windows, its characters below 256) in `out`;
// nothing when it is longer than `out` or holds a wider character.
std::optional<std::string_view> argument_bytes(const PathChar* argument, std::span<char> out)
{
    std::size_t length = 0;
    for (; argument[length] != 0; ++length) {
#if defined(_WIN32)
        const bool beyond_a_byte = argument[length] > 0xFF;
#else
        const bool beyond_a_byte = false; // every byte is one
#endif
        if (length == out.size() || beyond_a_byte) {
            return std::nullopt;
        }
        out[length] = static_cast<char>(argument[length]);
    }
    return std::string_view(out.data(), length);
}

// A save's name as given on the command line, byte for byte; nothing when
// it is longer than a name is.
std::optional<romsift::SaveName> stored_name(const PathChar* argument)
{
    romsift::SaveName name{};
    if (!argument_bytes(argument, std::span(name).first(romsift::NAME_LENGTH))) {
        return std::nullopt;
    }
    return name;
}

// The run as its arguments ask it.
struct Plan {
    const PathChar* card_path = nullptr; ///< --onto
    bool output_is_card = false;         ///< OUTPUT is CARD, by name or by a link: edited in place of itself
    romsift::ExistingFile card_read{};   ///< then, CARD's file as it was read
    std::size_t card_size = 0;           ///< and its bytes' length, in card_as_read
    std::span<PathChar* const> inputs;
    const PathChar* output_path = nullptr;
    bool dry_run = false;
    bool force = false;
    bool blank = false;
    romsift::EditRequest request;
};

// --remove's names, as given and as the card stores them, in order; and
// --undelete's, as given and as bytes.
std::array<const PathChar*, MAX_ARGUMENTS> removal_arguments;
std::array<std::optional<romsift::SaveName>, MAX_ARGUMENTS> removal_names;
std::array<const PathChar*, MAX_ARGUMENTS> undelete_arguments;
std::array<std::optional<std::string_view>, MAX_ARGUMENTS> undelete_names;
std::array<std::array<char, romsift::NAME_LENGTH + 4>, MAX_ARGUMENTS> undelete_bytes; // NAME@15 at the longest

// --blank writes a card with no saves: what would give it one is refused.
std::optional<int> plan_blank(const Arguments& taken, Plan& plan)
{
    const char* given = taken.paths.size() > 1       ? "inputs"
                        : taken.values[ONTO] != nullptr ? "--onto"
                        : taken.values[REMOVE] != nullptr ? "--remove"
                        : taken.values[UNDELETE] != nullptr ? "--undelete"
                        : taken.values[NAME] != nullptr ? "--name"
                                                        : nullptr;
    if (given != nullptr) {
        std::array<char, 96> message{};
        (void)std::snprintf(message.data(), message.size(), "--blank writes a card with no saves: it takes no %s", given);
        return fail(COMMAND, message.data());
    }
    plan.blank = true;
    return std::nullopt;
}

// Too few paths: what is missing, judged by what the one path given holds,
// then the usage line.
int refuse_missing(const Arguments& taken, const Plan& plan)
{
    if (taken.paths.empty()) {
        (void)fail(COMMAND, taken.values[BLANK] != nullptr ? "no OUTPUT given: name the card to write"
                            : plan.card_path != nullptr ? "no OUTPUT given: name the card to write last (CARD "
                                                          "itself to change it where it is)"
                                                        : "no INPUT and no OUTPUT given");
        return usage(COMMAND);
    }
    const PathChar* path = taken.paths[0];
    const romsift::LoadedFile loaded = romsift::load_card_image(path, input_image);
    const bool card = loaded.status.ok() && loaded.whole() && romsift::find_card(loaded.bytes).has_value();
    (void)std::fputs(card ? "romsift-pack: no INPUT given: name the files to put on a card before " :
                            "romsift-pack: no OUTPUT given: name the card to write after ", stderr);
    print_safe_path(stderr, path);
    (void)std::fputs(card ? ", or add --blank to write a blank card over it\n" : "\n", stderr);
    return usage(COMMAND);
}

// The value of a name option, as given; refused when it is empty.
std::optional<int> refuse_empty_names(const Arguments& taken)
{
    for (const OptionUse& use : taken.uses) {
        if ((use.option == NAME || use.option == REMOVE || use.option == UNDELETE) && use.value[0] == 0) {
            std::array<char, 64> message{};
            (void)std::snprintf(message.data(), message.size(), "%s is given an empty name",
                                OPTIONS.at(use.option).name.data());
            return fail(COMMAND, message.data());
        }
    }
    return std::nullopt;
}

std::optional<int> plan_run(std::span<PathChar* const> arguments, Plan& plan)
{
    Arguments taken;
    if (const std::optional<int> status = begin_run(COMMAND, arguments, taken)) {
        return status;
    }
    plan.card_path = taken.values[ONTO];
    if (plan.card_path == nullptr && taken.values[REMOVE] != nullptr) {
        (void)fail(COMMAND, "--remove takes a save off the card that --onto names");
        return usage(COMMAND);
    }
    if (plan.card_path == nullptr && taken.values[UNDELETE] != nullptr) {
        (void)fail(COMMAND, "--undelete brings back a save of the card that --onto names");
        return usage(COMMAND);
    }
    if (taken.values[BLANK] != nullptr && !taken.paths.empty()) {
        if (const std::optional<int> status = plan_blank(taken, plan)) {
            return status;
        }
    } else if (taken.paths.size() < (plan.card_path != nullptr ? 1U : 2U)) {
        return refuse_missing(taken, plan);
    }
    if (const std::optional<int> status = refuse_empty_names(taken)) {
        return status;
    }
    plan.inputs = taken.paths.first(taken.paths.size() - 1);
    plan.output_path = taken.paths.back();
    plan.dry_run = taken.values[DRY_RUN] != nullptr;
    plan.force = taken.values[FORCE] != nullptr;

    romsift::EditRequest& request = plan.request;
    if (const PathChar* name = taken.values[NAME]; name != nullptr) {
        request.chosen_name = ascii_name(name);
        if (!request.chosen_name || !romsift::listable_program_name(request.chosen_name->data())) {
            return fail(COMMAND, romsift::PROGRAM_NAME_RULE);
        }
    }
    // The output's form, by its name.
    std::array<char, 8> extension_buffer{};
    const std::string_view extension = extension_of(plan.output_path, extension_buffer);
    const romsift::CardContainer& form = romsift::form_of_extension(extension);
    const bool kept_by_card = form.writing == romsift::FormWriting::kept && plan.card_path != nullptr;
    if (form.writing != romsift::FormWriting::fresh && !kept_by_card) {
        std::array<char, 256> message{};
        return fail(COMMAND, romsift::form_refusal_words(form, extension, message));
    }
    request.form = form.form;
    request.inputs = plan.inputs.size();
    if (plan.card_path != nullptr) {
        request.target = romsift::EditTarget::user_card;
        std::size_t removals = 0;
        std::size_t undeletes = 0;
        for (const OptionUse& use : taken.uses) {
            if (use.option == REMOVE) {
                removal_arguments.at(removals) = use.value;
                removal_names.at(removals++) = stored_name(use.value);
            } else if (use.option == UNDELETE) {
                undelete_arguments.at(undeletes) = use.value;
                undelete_names.at(undeletes) = argument_bytes(use.value, undelete_bytes.at(undeletes));
                ++undeletes;
            }
        }
        request.removals = std::span(removal_names).first(removals);
        request.undeletes = std::span(undelete_names).first(undeletes);
    }
    return std::nullopt;
}

// The card locked: said once a run has waited a second for another.
const PathChar* locked_card = nullptr;
void say_waiting()
{
    (void)std::fputs("romsift-pack: waiting for another run on ", stderr);
    print_safe_path(stderr, locked_card);
    (void)std::fputs("\n", stderr);
}

// Reads the user's card (--onto) and starts the edit on it, or on a fresh
// card. The card's bytes are copied into the edit, so that its buffer can
// take the inputs next. When OUTPUT is CARD, runs on it take turns: this
// one holds CARD's lock until it ends, and keeps what it read, to be sure
// that nobody changed CARD before it is replaced.
std::optional<int> read_target(Plan& plan)
{
    if (plan.card_path != nullptr) {
        plan.output_is_card = romsift::examine(plan.output_path).same_file(romsift::examine(plan.card_path));
        if (plan.output_is_card && !plan.dry_run) {
            locked_card = plan.card_path;
            if (const romsift::IoStatus status = romsift::lock_file(plan.card_path, say_waiting); !status.ok()) {
                return fail_on(COMMAND, plan.card_path, status);
            }
            plan.card_read = romsift::examine(plan.card_path);
        }
        const romsift::LoadedFile loaded = romsift::load_card_image(plan.card_path, input_image);
        if (!loaded.status.ok()) {
            return fail_on(COMMAND, plan.card_path, loaded.status);
        }
        plan.request.card_file = loaded.whole() ? loaded.bytes : romsift::ByteView{};
        plan.card_size = loaded.bytes.size();
        std::copy(loaded.bytes.begin(), loaded.bytes.end(), card_as_read.begin());
    }
    romsift::begin_edit(edit, plan.request);
    return std::nullopt;
}

// Just before CARD is replaced by itself: it must be as it was read, or
// what another program wrote there since would be lost.
std::optional<int> refuse_changed_card(const Plan& plan)
{
    if (!plan.output_is_card || plan.dry_run) {
        return std::nullopt;
    }
    const romsift::ExistingFile now = romsift::examine(plan.card_path);
    const romsift::LoadedFile loaded = romsift::load_card_image(plan.card_path, input_image);
    const std::span<const std::uint8_t> read = std::span(card_as_read).first(plan.card_size);
    if (now.unchanged(plan.card_read) && loaded.status.ok()
        && std::equal(loaded.bytes.begin(), loaded.bytes.end(), read.begin(), read.end())) {
        return std::nullopt;
    }
    (void)std::fputs("romsift-pack: ", stderr);
    print_safe_path(stderr, plan.card_path);
    (void)std::fputs(" changed while romsift-pack ran: nothing written; run it again\n", stderr);
    return COMPANION_FAILED;
}

// Reads every input in turn into the edit, up to the first it refuses.
std::optional<int> read_inputs(const Plan& plan)
{
    for (std::size_t i = 0; i < plan.inputs.size() && !edit.refusal; ++i) {
        const ReadInput input = read_input(plan.inputs[i], input_image, rom_image, program_image);
        if (!input.status.ok()) {
            return fail_on_input(COMMAND, i, plan.inputs.size(), plan.inputs[i], romsift::io_reason(input.status));
        }
        (void)romsift::add_input(edit, input.file);
    }
    return std::nullopt;
}

// A refusal's words, with the paths it names shown safe.
SafeText target_text;
SafeText item_text;
MessageText refusal_text;

int refuse(const Plan& plan, const romsift::EditRefusal& refusal)
{
    romsift::RefusalLabels labels;
    if (plan.card_path != nullptr) {
        labels.target = safe_path_text(plan.card_path, target_text);
    }
    using Reason = romsift::EditRefusal::Reason;
    if (refusal.reason == Reason::no_live_save) {
        labels.item = safe_path_text(removal_arguments.at(refusal.item), item_text);
    } else if (refusal.reason == Reason::no_deleted_save || refusal.reason == Reason::several_deleted
               || refusal.reason == Reason::undelete_taken || refusal.reason == Reason::undelete_live) {
        labels.item = safe_path_text(undelete_arguments.at(refusal.item), item_text);
    } else if (refusal.item < plan.inputs.size()) {
        labels.item = safe_path_text(plan.inputs[refusal.item], item_text);
    }
    return fail(COMMAND, romsift::refusal_words(refusal, labels, refusal_text));
}

// Whether an existing output may be replaced: it holds nothing the user
// could not make again, or it is the user's card itself.
struct OutputGuard {
    enum class Verdict : std::uint8_t {
        replace,
        unreadable,
        not_a_card,
        a_program,   ///< no card, but a PocketStation program: an input, not the output
        single_save, ///< no card, but a single save: likewise
        damaged,
        holds_saves,
    } verdict;
    romsift::IoStatus status{};
    romsift::ReplacedCard judged{};
};

OutputGuard guard_output(const Plan& plan, romsift::CardView new_card)
{
    const romsift::ExistingFile existing = romsift::examine(plan.output_path);
    if (existing.kind == romsift::ExistingFile::Kind::unknown) {
        return {.verdict = OutputGuard::Verdict::unreadable, .status = existing.status};
    }
    if (existing.kind != romsift::ExistingFile::Kind::regular
        || (plan.card_path != nullptr && existing.same_file(romsift::examine(plan.card_path)))) {
        return {.verdict = OutputGuard::Verdict::replace};
    }
    const romsift::LoadedFile loaded = romsift::load_card_image(plan.output_path, input_image);
    if (!loaded.status.ok()) {
        return {.verdict = OutputGuard::Verdict::unreadable, .status = loaded.status};
    }
    if (loaded.bytes.empty()) {
        return {.verdict = OutputGuard::Verdict::replace};
    }
    OutputGuard guard{.verdict = OutputGuard::Verdict::replace,
                      .judged = romsift::judge_replaced(loaded.whole() ? loaded.bytes : romsift::ByteView{}, new_card,
                                                        plan.blank)};
    if (!guard.judged.card) {
        FileNameBuffer file_name{};
        const romsift::InputFile gives = romsift::read_input_file(loaded.bytes, loaded.whole(),
                                                                  base_name_of(plan.output_path, file_name),
                                                                  rom_image, program_image);
        guard.verdict = gives.single_save        ? OutputGuard::Verdict::single_save
                        : gives.programs.count > 0 ? OutputGuard::Verdict::a_program
                                                   : OutputGuard::Verdict::not_a_card;
    } else if (guard.judged.damaged) {
        guard.verdict = OutputGuard::Verdict::damaged;
    } else if (guard.judged.lost > 0) {
        guard.verdict = OutputGuard::Verdict::holds_saves;
    }
    return guard;
}

int refuse_output(const Plan& plan, const OutputGuard& guard)
{
    (void)std::fputs("romsift-pack: ", stderr);
    print_safe_path(stderr, plan.output_path);
    switch (guard.verdict) {
    case OutputGuard::Verdict::unreadable:
        (void)std::fprintf(stderr, ": %s: cannot tell what it holds; add --force to replace it\n",
                           romsift::io_reason(guard.status));
        break;
    case OutputGuard::Verdict::not_a_card:
        (void)std::fputs(plan.blank ? " is not a card image: add --force to replace it with a blank card\n"
                                    : " is not a card image: name the card last, or add --force to replace it\n",
                         stderr);
        break;
    case OutputGuard::Verdict::a_program:
    case OutputGuard::Verdict::single_save:
        // Never --force here: the file is the user's own, most likely an
        // input named last by mistake.
        (void)std::fputs(guard.verdict == OutputGuard::Verdict::a_program ? " is a PocketStation program, not a card"
                                                                          : " is a single save, not a card",
                         stderr);
        (void)std::fputs(plan.blank ? ": name the card to write\n" : ": name the output card last\n", stderr);
        break;
    case OutputGuard::Verdict::damaged:
        (void)std::fputs(" holds a card whose directory is damaged: add --force to replace it\n", stderr);
        break;
    case OutputGuard::Verdict::holds_saves: {
        const bool one = guard.judged.lost == 1;
        const char* saves = plan.blank ? (one ? "save" : "saves")
                                       : (one ? "save that is not a program" : "saves that are not programs");
        (void)std::fprintf(stderr, " holds %zu %s (", guard.judged.lost, saves);
        for (std::size_t i = 0; i < guard.judged.lost; ++i) {
            (void)std::fputs(i == 0 ? "" : ", ", stderr);
            print_safe(stderr, guard.judged.names.at(i).data());
        }
        if (plan.blank) {
            (void)std::fputs("): add --force to replace it with a blank card\n", stderr);
            break;
        }
        (void)std::fputs("): add --onto ", stderr);
        print_safe_path(stderr, plan.output_path);
        (void)std::fputs(one ? " to keep it, or --force to replace it\n" : " to keep them, or --force to replace it\n",
                         stderr);
        break;
    }
    case OutputGuard::Verdict::replace: break;
    }
    return COMPANION_FAILED;
}

// An input card gives its programs alone: its other saves are named, so
// that converting a card by naming it as an input loses nothing unnoticed.
void report_left_out(const Plan& plan, const romsift::EditDone& done)
{
    const std::size_t count = done.left_out_count;
    if (count == 0) {
        return;
    }
    (void)std::fprintf(stderr, "romsift-pack: %s %zu %s (", plan.dry_run ? "would leave out" : "left out", count,
                       count == 1 ? "save that is not a program" : "saves that are not programs");
    const char* separator = "";
    for (const romsift::SaveName& name : done.left_out_view()) {
        (void)std::fputs(separator, stderr);
        print_safe(stderr, name.data());
        separator = ", ";
    }
    (void)std::fputs(count > done.left_out_view().size() ? ", ...)" : ")", stderr);
    if (plan.card_path == nullptr && !done.left_out_of_several) {
        (void)std::fputs(": --onto ", stderr);
        print_safe_path(stderr, plan.inputs[done.left_out_input]);
        (void)std::fputs(" keeps every save", stderr);
    }
    (void)std::fputs("\n", stderr);
}

// What was done (or would be), on standard error, like every other
// message: the card itself may have gone to standard output.
void report(const Plan& plan, const romsift::EditDone& done)
{
    const bool dry_run = plan.dry_run;
    const char* would = dry_run ? "would " : "";
    std::array<char, 64> blocks{};
    const bool raw = done.form == romsift::CardForm::raw;
    (void)std::fprintf(stderr, "romsift-pack: %s%s a %s%s%s card image (%zu bytes)", would, dry_run ? "write" : "wrote",
                       plan.blank ? "blank " : "", raw ? "" : ".", raw ? "raw" : romsift::card_form_name(done.form),
                       done.size);
    if (plan.blank) {
        (void)std::fputs(dry_run ? "; nothing written\n" : "\n", stderr);
    } else if (plan.card_path == nullptr) {
        (void)std::fputs(": ", stderr);
        const char* separator = "";
        for (const romsift::AddedSave& save : done.added_view()) {
            (void)std::fputs(separator, stderr);
            print_safe(stderr, save.name.data());
            const std::string_view words = romsift::block_words(save.blocks.view(), romsift::BlockRuns::as_range, blocks);
            (void)std::fprintf(stderr, " in %.*s", static_cast<int>(words.size()), words.data());
            separator = ", ";
        }
        (void)std::fputs(dry_run ? "; nothing written\n" : "\n", stderr);
    } else {
        (void)std::fputs(" from ", stderr);
        print_safe_path(stderr, plan.card_path);
        (void)std::fputs(dry_run ? "; nothing written\n" : "\n", stderr);
        std::array<char, 256> line{};
        for (const romsift::DoneKind kind : romsift::DONE_KINDS) {
            for (std::size_t index = 0; index < romsift::done_count(done, kind); ++index) {
                const std::string_view words = romsift::done_words(done, kind, index, dry_run, line);
                (void)std::fprintf(stderr, "romsift-pack: %.*s\n", static_cast<int>(words.size()), words.data());
            }
        }
    }
    report_left_out(plan, done);
    for (const romsift::AddedSave& save : done.added_view()) {
        warn_of_problems(COMMAND, save.name.data(), save.problems);
    }
}

} // namespace

int romsift::commands::run(std::span<PathChar* const> arguments)
{
    Plan plan;
    if (const std::optional<int> status = plan_run(arguments, plan)) {
        return *status;
    }
    if (const std::optional<int> status = read_target(plan)) {
        return *status;
    }
    if (const std::optional<int> status = read_inputs(plan)) {
        return *status;
    }
    const romsift::EditAnswer answer = romsift::finish_edit(edit, written_image);
    if (answer.refusal) {
        return refuse(plan, *answer.refusal);
    }
    const romsift::EditDone& done = answer.done;
    const romsift::CardView new_card =
        std::span(written_image).subspan(romsift::card_offset_of(done.form)).first<CARD_SIZE>();
    if (!plan.force) {
        if (const OutputGuard guard = guard_output(plan, new_card); guard.verdict != OutputGuard::Verdict::replace) {
            return refuse_output(plan, guard);
        }
    }
    if (const std::optional<int> status = refuse_changed_card(plan)) {
        return *status;
    }
    if (!plan.dry_run) {
        if (const romsift::IoStatus status = romsift::write_output(plan.output_path, std::span(written_image).first(done.size));
            !status.ok()) {
            return fail_on(COMMAND, plan.output_path, status);
        }
    }
    ignore_broken_pipes(); // the card is written: a reader gone from standard error does not undo it
    report(plan, done);
    return finish(COMMAND, COMPANION_OK);
}
