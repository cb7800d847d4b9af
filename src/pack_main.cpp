// romsift-pack: puts a PocketStation program on a freshly formatted memory
// card image, the way back from romsift's .bin.
//
// The run: take the options and the two paths, check the name, load the
// input, find the program in it, build the card, write it whole. Every
// message goes to standard error, one per run: a failure's, which ends the
// run with 1 and leaves the output as it was, or the success line.
#include "card_format.h"
#include "load_card_image.h"
#include "open_file.h"
#include "pack.h"
#include "write_output.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

namespace {

using romsift::CARD_IMAGE_SIZE;
using romsift::PathChar;

// Three card-sized buffers in static storage: the input, the program put
// together from it, and the card written. No heap of the tool's own.
std::array<std::uint8_t, CARD_IMAGE_SIZE> input_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image;

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;

int fail(const char* message)
{
    (void)std::fprintf(stderr, "romsift-pack: %s\n", message);
    return EXIT_FAILED;
}

int usage()
{
    (void)std::fputs("usage: romsift-pack [--name NAME] INPUT OUTPUT\n", stderr);
    return EXIT_FAILED;
}

bool equals(const PathChar* argument, std::string_view text)
{
    std::size_t i = 0;
    for (; i < text.size() && argument[i] != 0; ++i) {
        if (argument[i] != static_cast<PathChar>(text[i])) {
            return false;
        }
    }
    return argument[i] == 0 && i == text.size();
}

// The name as ASCII, or nothing when it cannot be one: too long, or holding
// characters beyond ASCII (which the check of the name then refuses anyway).
std::optional<romsift::ProgramName> ascii_name(const PathChar* argument)
{
    romsift::ProgramName name{};
    for (std::size_t i = 0; argument[i] != 0; ++i) {
        if (i == romsift::NAME_LENGTH || argument[i] < 0x20 || argument[i] > 0x7E) {
            return std::nullopt;
        }
        name[i] = static_cast<char>(argument[i]);
    }
    return name;
}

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

// `arguments` follow the program's own name.
int run(std::span<PathChar* const> arguments)
{
    const PathChar* name_argument = nullptr;
    std::size_t next = 0;
    if (next < arguments.size() && equals(arguments[next], "--name")) {
        if (next + 1 == arguments.size()) {
            return usage();
        }
        name_argument = arguments[next + 1];
        next += 2;
    }
    if (next < arguments.size() && equals(arguments[next], "--")) {
        ++next; // the paths follow, whatever they start with
    } else if (next < arguments.size() && arguments[next][0] == '-' && arguments[next][1] != 0) {
        return usage(); // no other option
    }
    if (arguments.size() - next != 2) {
        return usage();
    }
    const PathChar* input_path = arguments[next];
    const PathChar* output_path = arguments[next + 1];

    std::optional<romsift::ProgramName> chosen_name;
    if (name_argument != nullptr) {
        chosen_name = ascii_name(name_argument);
        if (!chosen_name || !romsift::acceptable_program_name(chosen_name->data())) {
            return fail("a program's name is 1 to 20 printable ASCII characters, without ? or *, with P as the 7th");
        }
    }

    const std::optional<romsift::LoadedCard> loaded = romsift::load_card_image(input_path, input_image);
    if (!loaded) {
        return fail("cannot read the input file");
    }
    const bool whole_file = loaded->bytes.size() < CARD_IMAGE_SIZE || loaded->card_sized;
    const std::optional<romsift::ProgramToPack> program =
        romsift::find_program_to_pack(loaded->bytes, whole_file, program_image);
    if (!program) {
        return fail("no PocketStation program in the input file");
    }
    const std::size_t blocks = romsift::blocks_for(program->bytes.size());
    if (blocks > romsift::SAVE_BLOCKS) {
        return fail("the program takes more than the 15 blocks a card holds");
    }

    romsift::ProgramName name = chosen_name ? *chosen_name : romsift::name_on_card(*program);
    const romsift::PackForm form = form_for(output_path);
    const std::size_t size = romsift::pack_card(program->bytes, name.data(), form, card_image);
    if (!romsift::write_output(output_path, std::span(card_image).first(size))) {
        return fail("cannot write the output file");
    }
    // On standard error, like every other message: the card itself may have
    // gone to standard output. A name from a card may hold any byte: shown printable.
    for (char& c : name) {
        c = c == 0 || (c >= 0x20 && c <= 0x7E) ? c : '?';
    }
    (void)std::fprintf(stderr, "romsift-pack: wrote a %s card image (%zu bytes): %s in blocks 1 to %zu\n",
                       form == romsift::PackForm::gme ? ".gme" : "raw", size, name.data(), blocks);
    return EXIT_OK;
}

} // namespace

// Windows hands over the arguments in UTF-16 only through wmain.
#if defined(_WIN32)
int wmain(int argc, wchar_t* argv[])
#else
int main(int argc, char* argv[])
#endif
{
    const std::span all_arguments(argv, static_cast<std::size_t>(argc));
    return run(all_arguments.empty() ? all_arguments : all_arguments.subspan(1)); // argc may be 0
}
