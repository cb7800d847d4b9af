// romsift-pack: puts PocketStation programs on a freshly formatted memory
// card image, the way back from romsift's .bin and romsift-unpack's files.
//
// The run: take the options and the paths, check the name, read every
// input's programs in turn, gather them for one card, build it, write it
// whole. Every message goes to standard error, one per run: a failure's,
// which ends the run with 1 and leaves the output as it was, or the success
// line. --help and --version answer on standard output.
#include "entry.h"
#include "inputs.h"
#include "options.h"
#include "pack.h"
#include "write_output.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace {

using namespace romsift::commands;
using romsift::CARD_IMAGE_SIZE;
using romsift::PathChar;

// In static storage: the input, its programs put together, the programs
// gathered for the card, and the card written. No heap of the tool's own.
std::array<std::uint8_t, CARD_IMAGE_SIZE> input_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image;
romsift::CardContents contents;
std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image;

constexpr std::array OPTIONS{OptionSpec{.name = "--name", .takes_value = true}};
constexpr std::size_t NAME_OPTION = 0;

constexpr CommandText COMMAND{
    .name = "romsift-pack",
    .usage = "usage: romsift-pack [--name NAME] INPUT... OUTPUT\n",
    .about = "\nPuts the PocketStation programs of the INPUT files, in the order given, on\n"
             "a freshly formatted memory card image: a .gme image when OUTPUT's name ends\n"
             "in .gme, else a raw 131,072-byte card. An input may be a program (.bin), a\n"
             "single-save .mcs file or a card image; a card gives every program on it.\n"
             "\n"
             "  --name NAME  the name of the one program on the card (7 to 20 printable\n"
             "               ASCII characters, without ? or *, with P as the 7th)\n"
             "  --help       show this and exit\n"
             "  --version    show the version and exit\n"
             "  --           end of options: the paths follow\n",
    .options = OPTIONS,
};

// ".gme" at the end of the output's name, in any case, makes a .gme image.
romsift::PackForm form_for(const PathChar* path)
{
    std::size_t length = 0;
    while (path[length] != 0) {
        ++length;
    }
    constexpr std::string_view suffix = ".gme";
    if (length < suffix.size()) {
        return romsift::PackForm::raw;
    }
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        PathChar c = path[length - suffix.size() + i];
        c = c >= 'A' && c <= 'Z' ? static_cast<PathChar>(c - 'A' + 'a') : c;
        if (c != static_cast<PathChar>(suffix[i])) {
            return romsift::PackForm::raw;
        }
    }
    return romsift::PackForm::gme;
}

int refuse(const romsift::PackRefusal& refusal)
{
    std::array<char, 128> message{};
    return fail(COMMAND, romsift::describe_refusal(refusal, contents, message));
}

} // namespace

int romsift::commands::run(std::span<PathChar* const> arguments)
{
    Arguments taken;
    if (!take_arguments(COMMAND, arguments, taken)) {
        return COMPANION_FAILED;
    }
    if (taken.help) {
        return help(COMMAND);
    }
    if (taken.version) {
        return version(COMMAND);
    }
    if (taken.paths.size() < 2) {
        return usage(COMMAND);
    }
    const std::span<PathChar* const> inputs = taken.paths.first(taken.paths.size() - 1);
    const PathChar* output_path = taken.paths.back();

    std::optional<romsift::ProgramName> chosen_name;
    if (const PathChar* name = taken.values[NAME_OPTION]; name != nullptr) {
        chosen_name = ascii_name(name);
        if (!chosen_name || !romsift::listable_program_name(chosen_name->data())) {
            return fail(COMMAND, "a program's name is 7 to 20 printable ASCII characters, without ? or *, with P as the 7th");
        }
    }

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const InputPrograms input = read_programs(inputs[i], input_image, program_image);
        if (!input.status.ok()) {
            return fail_on_input(COMMAND, i, inputs.size(), inputs[i], romsift::io_reason(input.status));
        }
        if (input.list.count == 0) {
            std::array<char, 64> message{};
            if (inputs.size() == 1) {
                (void)std::snprintf(message.data(), message.size(), "no PocketStation program in the input file");
            } else {
                (void)std::snprintf(message.data(), message.size(), "no PocketStation program in input file %zu", i + 1);
            }
            return fail(COMMAND, message.data());
        }
        for (const romsift::Program& program : input.list.view()) {
            romsift::add_to_card(contents, program.bytes, chosen_name ? *chosen_name : program.name);
        }
    }
    if (chosen_name && contents.programs > 1) {
        std::array<char, 96> message{};
        (void)std::snprintf(message.data(), message.size(), "--name names one program, and the inputs give %zu",
                            contents.programs);
        return fail(COMMAND, message.data());
    }
    if (const std::optional<romsift::PackRefusal> refusal = romsift::check_card_contents(contents)) {
        return refuse(*refusal);
    }

    const romsift::PackForm form = form_for(output_path);
    const std::size_t size = romsift::pack_card(contents, form, card_image);
    if (const romsift::IoStatus status = romsift::write_output(output_path, std::span(card_image).first(size));
        !status.ok()) {
        return fail_on(COMMAND, output_path, status);
    }
    // On standard error, like every other message: the card itself may have
    // gone to standard output.
    (void)std::fprintf(stderr, "romsift-pack: wrote a %s card image (%zu bytes): ",
                       form == romsift::PackForm::gme ? ".gme" : "raw", size);
    const char* separator = "";
    for (const romsift::CardSave& save : contents.view()) {
        (void)std::fprintf(stderr, "%s%s in ", separator, save.name.data());
        if (save.blocks == 1) {
            (void)std::fprintf(stderr, "block %zu", save.first_block);
        } else {
            (void)std::fprintf(stderr, "blocks %zu to %zu", save.first_block, save.first_block + save.blocks - 1);
        }
        separator = ", ";
    }
    (void)std::fputs("\n", stderr);
    for (const romsift::CardSave& save : contents.view()) {
        warn_of_problems(COMMAND, save.name.data(), save.problems);
    }
    return finish(COMMAND, COMPANION_OK);
}
