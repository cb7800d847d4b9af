// romsift-pack: puts PocketStation programs on a freshly formatted memory
// card image, the way back from romsift's .bin and romsift-unpack's files.
//
// The run: take the options and the paths, check the name, read every
// input's programs in turn, gather them for one card, build it, write it
// whole. Every message goes to standard error, one per run: a failure's,
// which ends the run with 1 and leaves the output as it was, or the success
// line. --help and --version answer on standard output.
#include "command_line.h"
#include "entry.h"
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

// "the input file", or "input file N" of several.
const char* which_input(std::size_t index, std::size_t inputs, std::array<char, 32>& text)
{
    if (inputs == 1) {
        return "the input file";
    }
    (void)std::snprintf(text.data(), text.size(), "input file %zu", index + 1);
    return text.data();
}

int refuse(const romsift::PackRefusal& refusal)
{
    std::array<char, 128> message{};
    return fail(COMMAND, romsift::describe_refusal(refusal, contents, message).data());
}


} // namespace

int romsift::commands::run(std::span<PathChar* const> arguments)
{
    const Options options = take_options(arguments, true);
    if (options.bad) {
        return usage(COMMAND);
    }
    if (options.help) {
        return help(COMMAND);
    }
    if (options.version) {
        return version(COMMAND);
    }
    const std::span<PathChar* const> paths = arguments.subspan(options.paths);
    if (paths.size() < 2) {
        return usage(COMMAND);
    }
    const std::span<PathChar* const> inputs = paths.first(paths.size() - 1);
    const PathChar* output_path = paths.back();

    std::optional<romsift::ProgramName> chosen_name;
    if (options.name != nullptr) {
        chosen_name = ascii_name(options.name);
        if (!chosen_name || !romsift::listable_program_name(chosen_name->data())) {
            return fail(COMMAND, "a program's name is 7 to 20 printable ASCII characters, without ? or *, with P as the 7th");
        }
    }

    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const InputPrograms input = read_programs(inputs[i], input_image, program_image);
        std::array<char, 32> which{};
        std::array<char, 96> message{};
        if (!input.read) {
            (void)std::snprintf(message.data(), message.size(), "cannot read %s", which_input(i, inputs.size(), which));
            return fail(COMMAND, message.data());
        }
        if (input.list.count == 0) {
            (void)std::snprintf(message.data(), message.size(), "no PocketStation program in %s",
                                which_input(i, inputs.size(), which));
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
    if (!romsift::write_output(output_path, std::span(card_image).first(size))) {
        return fail(COMMAND, "cannot write the output file");
    }
    // On standard error, like every other message: the card itself may have
    // gone to standard output.
    (void)std::fprintf(stderr, "romsift-pack: wrote a %s card image (%zu bytes): ",
                       form == romsift::PackForm::gme ? ".gme" : "raw", size);
    const char* separator = "";
    for (const romsift::CardSave& save : contents.view()) {
        (void)std::fprintf(stderr, "%s%s in blocks %zu to %zu", separator, save.name.data(), save.first_block,
                           save.first_block + save.blocks - 1);
        separator = ", ";
    }
    (void)std::fputs("\n", stderr);
    return EXIT_OK;
}
