// romsift-pack: puts PocketStation programs, and saves from .mcs files, on a
// memory card image: a freshly formatted one, or (--onto) the user's own
// card with every other byte kept, saves removed from it as the PlayStation
// removes them.
//
// The run, in this order: take the options and the paths; judge the
// output's form by its name; read the card (--onto) and remove the saves
// named; read every input in turn and gather its saves; place them; make
// sure that an existing output holds nothing the user could not make again;
// write the card whole. Every message goes to standard error: a failure's,
// which ends the run with 1 and leaves the output as it was, or the lines
// that say what was written, then any warnings. --help and --version
// answer on standard output.
#include "ascii.h"
#include "entry.h"
#include "inputs.h"
#include "options.h"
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

// In static storage: the input, its .bin and its programs put together, the
// saves gathered for the card, the user's card, and the card written. No
// heap of the tool's own.
std::array<std::uint8_t, CARD_IMAGE_SIZE> input_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image;
romsift::CardContents contents;
std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> written_image;

constexpr std::array OPTIONS{
    OptionSpec{.name = "--name", .takes_value = true},   OptionSpec{.name = "--onto", .takes_value = true},
    OptionSpec{.name = "--remove", .takes_value = true}, OptionSpec{.name = "--force", .takes_value = false},
    OptionSpec{.name = "--dry-run", .takes_value = false},
};
enum Option : std::size_t { NAME, ONTO, REMOVE, FORCE, DRY_RUN };

constexpr CommandText COMMAND{
    .name = "romsift-pack",
    .usage = "usage: romsift-pack [--onto CARD [--remove NAME]...] [--name NAME] [--force] [--dry-run] [INPUT...] OUTPUT\n",
    .about = "\nPuts the PocketStation programs of the INPUT files, and the saves of .mcs files,\n"
             "in the order given, on a memory card image: a freshly formatted one, or CARD\n"
             "with every other byte kept. OUTPUT is a .gme image when its name ends in .gme,\n"
             "else a raw 131,072-byte card. An input may be a program (.bin), a single-save\n"
             ".mcs file or a card image; a card gives every program on it. An OUTPUT that\n"
             "holds saves that are not programs is not replaced without --force.\n"
             "\n"
             "  --onto CARD    add to CARD, a card image (it may be OUTPUT too)\n"
             "  --remove NAME  mark CARD's save NAME deleted first (repeatable)\n"
             "  --name NAME    the name of the one program (7 to 20 printable ASCII\n"
             "                 characters, without ? or *, with P as the 7th)\n"
             "  --force        replace OUTPUT whatever it holds\n"
             "  --dry-run      say what would be done, and write nothing\n"
             "  --help         show this and exit\n"
             "  --version      show the version and exit\n"
             "  --             end of options: the paths follow\n",
    .options = OPTIONS,
};

// The extension of a path's last name, lower case, without its dot; "" for
// none, or for one that is not short ASCII.
std::string_view extension_of(const PathChar* path, std::array<char, 8>& buffer)
{
    const PathChar* dot = nullptr;
    for (const PathChar* at = path; *at != 0; ++at) {
        if (*at == '.') {
            dot = at;
        } else if (*at == '/' || *at == '\\') {
            dot = nullptr;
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

// A save's name as given on the command line, byte for byte (on Windows,
// its characters below 256); nothing when it is longer than a name is.
std::optional<romsift::ProgramName> stored_name(const PathChar* argument)
{
    romsift::ProgramName name{};
    for (std::size_t i = 0; argument[i] != 0; ++i) {
#if defined(_WIN32)
        const bool beyond_a_byte = argument[i] > 0xFF;
#else
        const bool beyond_a_byte = false; // every byte is one
#endif
        if (i == romsift::NAME_LENGTH || beyond_a_byte) {
            return std::nullopt;
        }
        name[i] = static_cast<char>(argument[i]);
    }
    return name;
}

void print_name(const romsift::ProgramName& name)
{
    print_safe(stderr, std::string_view(name.data()));
}

void print_blocks(std::span<const std::uint8_t> blocks)
{
    if (blocks.size() == 1) {
        (void)std::fprintf(stderr, "block %u", static_cast<unsigned>(blocks[0]));
        return;
    }
    bool run = true;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        run = run && blocks[i] == blocks[i - 1] + 1;
    }
    if (run) {
        (void)std::fprintf(stderr, "blocks %u to %u", static_cast<unsigned>(blocks.front()),
                           static_cast<unsigned>(blocks.back()));
        return;
    }
    (void)std::fputs("blocks ", stderr);
    const char* separator = "";
    for (const std::uint8_t number : blocks) {
        (void)std::fprintf(stderr, "%s%u", separator, static_cast<unsigned>(number));
        separator = ", ";
    }
}

// Refuses an existing output that holds what the user could not make again,
// unless it is CARD itself.
bool output_may_be_replaced(const PathChar* output_path, romsift::CardView new_card,
                            const PathChar* card_path)
{
    const romsift::ExistingFile existing = romsift::examine(output_path);
    if (existing.kind != romsift::ExistingFile::Kind::regular
        || (card_path != nullptr && existing.same_file(romsift::examine(card_path)))) {
        return true;
    }
    const romsift::LoadedCard loaded = romsift::load_card_image(output_path, input_image);
    if (!loaded.status.ok()) {
        (void)std::fputs("romsift-pack: ", stderr);
        print_safe_path(stderr, output_path);
        (void)std::fprintf(stderr, ": %s: cannot tell what it holds; add --force to replace it\n",
                           romsift::io_reason(loaded.status));
        return false;
    }
    if (loaded.bytes.empty()) {
        return true;
    }
    const bool whole = loaded.bytes.size() < CARD_IMAGE_SIZE || loaded.card_sized;
    const romsift::ReplacedCard judged = romsift::judge_replaced(whole ? loaded.bytes : romsift::ByteView{}, new_card);
    if (judged.card && !judged.damaged && judged.lost == 0) {
        return true;
    }
    (void)std::fputs("romsift-pack: ", stderr);
    print_safe_path(stderr, output_path);
    if (!judged.card) {
        (void)std::fputs(" is not a card image: name the card last, or add --force to replace it\n", stderr);
    } else if (judged.damaged) {
        (void)std::fputs(" holds a card whose directory is damaged: add --force to replace it\n", stderr);
    } else {
        const bool one = judged.lost == 1;
        (void)std::fprintf(stderr, " holds %zu %s (", judged.lost,
                           one ? "save that is not a program" : "saves that are not programs");
        for (std::size_t i = 0; i < judged.lost; ++i) {
            (void)std::fputs(i == 0 ? "" : ", ", stderr);
            print_name(judged.names.at(i));
        }
        (void)std::fputs("): add --onto ", stderr);
        print_safe_path(stderr, output_path);
        (void)std::fputs(one ? " to keep it, or --force to replace it\n" : " to keep them, or --force to replace it\n",
                         stderr);
    }
    return false;
}

// The user's card: its bytes into card_image (the card alone at its start,
// the .gme header, when it has one, kept beside it in written_image).
struct UserCard {
    bool read = false;
    bool gme = false;
};

UserCard read_user_card(const PathChar* card_path)
{
    const std::optional<romsift::CardFile> found =
        read_sound_card(COMMAND, card_path, input_image, std::span(card_image).first<CARD_SIZE>());
    if (!found) {
        return {};
    }
    const bool gme = found->form == romsift::CardForm::gme;
    if (gme) {
        std::copy_n(input_image.begin(), romsift::GME_HEADER_SIZE, written_image.begin());
    }
    return UserCard{.read = true, .gme = gme};
}

int refuse_contents(const romsift::PackRefusal& refusal)
{
    std::array<char, 128> message{};
    return fail(COMMAND, romsift::describe_refusal(refusal, contents, message));
}

} // namespace

int romsift::commands::run(std::span<PathChar* const> arguments)
{
    Arguments taken;
    if (const std::optional<int> status = begin_run(COMMAND, arguments, taken)) {
        return *status;
    }
    const PathChar* card_path = taken.values[ONTO];
    if (card_path == nullptr && taken.values[REMOVE] != nullptr) {
        (void)fail(COMMAND, "--remove takes a save off the card that --onto names");
        return usage(COMMAND);
    }
    if (taken.paths.size() < (card_path != nullptr ? 1U : 2U)) {
        return usage(COMMAND);
    }
    const std::span<PathChar* const> inputs = taken.paths.first(taken.paths.size() - 1);
    const PathChar* output_path = taken.paths.back();
    const bool dry_run = taken.values[DRY_RUN] != nullptr;

    std::optional<romsift::ProgramName> chosen_name;
    if (const PathChar* name = taken.values[NAME]; name != nullptr) {
        chosen_name = ascii_name(name);
        if (!chosen_name || !romsift::listable_program_name(chosen_name->data())) {
            return fail(COMMAND, romsift::PROGRAM_NAME_RULE);
        }
    }

    // The output's form, by its name.
    std::array<char, 8> extension_buffer{};
    const std::string_view extension = extension_of(output_path, extension_buffer);
    const romsift::OutputForm form = romsift::output_form(extension);
    if (form != romsift::OutputForm::gme && form != romsift::OutputForm::raw) {
        std::array<char, 256> message{};
        return fail(COMMAND, romsift::describe_form_refusal(form, extension, message));
    }
    const bool gme = form == romsift::OutputForm::gme;

    // The user's card, and the saves to take off it.
    UserCard user_card;
    std::array<romsift::ProgramName, romsift::SAVE_BLOCKS> removed{};
    std::size_t removed_count = 0;
    if (card_path != nullptr) {
        user_card = read_user_card(card_path);
        if (!user_card.read) {
            return COMPANION_FAILED;
        }
        const romsift::WritableCard card = std::span(card_image).first<CARD_SIZE>();
        for (const OptionUse& use : taken.uses) {
            if (use.option != REMOVE) {
                continue;
            }
            const std::optional<romsift::ProgramName> name = stored_name(use.value);
            if (!name || !romsift::delete_save(card, *name)) {
                (void)std::fputs("romsift-pack: no live save named ", stderr);
                print_safe_path(stderr, use.value);
                (void)std::fputs(" on ", stderr);
                print_safe_path(stderr, card_path);
                (void)std::fputs("\n", stderr);
                return COMPANION_FAILED;
            }
            removed.at(removed_count++) = *name;
        }
    }

    // Every input's saves, in order.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const ReadInput input = read_input(inputs[i], input_image, rom_image, program_image);
        if (!input.status.ok()) {
            return fail_on_input(COMMAND, i, inputs.size(), inputs[i], romsift::io_reason(input.status));
        }
        const romsift::GatheredInput gathered =
            romsift::gather_input(contents, input.file, chosen_name ? &*chosen_name : nullptr);
        if (gathered.fault) {
            std::array<char, 80> words{};
            return fail_on_input(COMMAND, i, inputs.size(), inputs[i], romsift::single_save_fault_words(*gathered.fault, words));
        }
        if (gathered.saves == 0) {
            std::array<char, 64> message{};
            return fail(COMMAND, romsift::no_program_words(i, inputs.size(), message));
        }
    }
    if (chosen_name && contents.programs > 1) {
        std::array<char, 96> message{};
        (void)std::snprintf(message.data(), message.size(), "--name names one program, and the inputs give %zu",
                            contents.programs);
        return fail(COMMAND, message.data());
    }

    // The card, placed and built.
    std::size_t size = 0;
    romsift::CardChanges changes;
    const romsift::PackForm pack_form = gme ? romsift::PackForm::gme : romsift::PackForm::raw;
    if (card_path == nullptr) {
        if (const std::optional<romsift::PackRefusal> refusal = romsift::check_card_contents(contents)) {
            return refuse_contents(*refusal);
        }
        size = romsift::pack_card(contents, pack_form, written_image);
    } else {
        // The user's .gme header is kept beside the card, where the new image goes.
        static std::array<std::uint8_t, romsift::GME_HEADER_SIZE> card_header;
        std::copy_n(written_image.begin(), card_header.size(), card_header.begin());
        const romsift::OntoCard onto =
            romsift::pack_onto(std::span(card_image).first<CARD_SIZE>(), contents, pack_form,
                               user_card.gme ? std::span<const std::uint8_t>(card_header) : std::span<const std::uint8_t>{},
                               written_image);
        if (onto.refusal) {
            std::array<char, 160> message{};
            return fail(COMMAND, romsift::describe_edit_refusal(*onto.refusal, message));
        }
        changes = onto.changes;
        size = onto.size;
    }

    const romsift::CardView new_card =
        std::span(written_image).subspan(gme ? romsift::GME_HEADER_SIZE : 0).first<CARD_SIZE>();
    if (taken.values[FORCE] == nullptr && !output_may_be_replaced(output_path, new_card, card_path)) {
        return COMPANION_FAILED;
    }
    if (!dry_run) {
        if (const romsift::IoStatus status = romsift::write_output(output_path, std::span(written_image).first(size));
            !status.ok()) {
            return fail_on(COMMAND, output_path, status);
        }
    }

    // What was done (or would be), on standard error, like every other
    // message: the card itself may have gone to standard output.
    const char* would = dry_run ? "would " : "";
    (void)std::fprintf(stderr, "romsift-pack: %s%s a %s card image (%zu bytes)", would, dry_run ? "write" : "wrote",
                       gme ? ".gme" : "raw", size);
    if (card_path == nullptr) {
        (void)std::fputs(": ", stderr);
        const char* separator = "";
        for (const romsift::CardSave& save : contents.view()) {
            (void)std::fputs(separator, stderr);
            print_name(save.name);
            (void)std::fputs(" in ", stderr);
            if (save.blocks == 1) {
                (void)std::fprintf(stderr, "block %zu", save.first_block);
            } else {
                (void)std::fprintf(stderr, "blocks %zu to %zu", save.first_block, save.first_block + save.blocks - 1);
            }
            separator = ", ";
        }
        (void)std::fputs(dry_run ? "; nothing written\n" : "\n", stderr);
    } else {
        (void)std::fputs(" from ", stderr);
        print_safe_path(stderr, card_path);
        (void)std::fputs(dry_run ? "; nothing written\n" : "\n", stderr);
        for (std::size_t i = 0; i < removed_count; ++i) {
            (void)std::fprintf(stderr, "romsift-pack: %s ", dry_run ? "would mark" : "marked");
            print_name(removed.at(i));
            (void)std::fputs(" deleted\n", stderr);
        }
        for (std::size_t i = 0; i < changes.count; ++i) {
            const romsift::PlacedSave& placed = changes.placed.at(i);
            (void)std::fprintf(stderr, "romsift-pack: %s%s ", would, dry_run ? "add" : "added");
            print_name(contents.saves.at(i).name);
            (void)std::fputs(" in ", stderr);
            print_blocks(placed.blocks.view());
            if (placed.split) {
                (void)std::fprintf(stderr, " (split: no run of %zu free blocks)", placed.blocks.count);
            }
            (void)std::fputs("\n", stderr);
        }
        for (std::size_t i = 0; i < changes.reused_count; ++i) {
            (void)std::fputs("romsift-pack: the deleted save ", stderr);
            print_name(changes.reused.at(i));
            (void)std::fprintf(stderr, " %s no longer be undeleted: new saves %s its blocks\n",
                               dry_run ? "could" : "can", dry_run ? "would take" : "took");
        }
    }
    for (const romsift::CardSave& save : contents.view()) {
        warn_of_problems(COMMAND, save.name.data(), save.problems);
    }
    return finish(COMMAND, COMPANION_OK);
}
