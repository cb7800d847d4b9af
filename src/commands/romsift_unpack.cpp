// romsift-unpack: writes every PocketStation program of a card (or of any
// input romsift-pack takes) alone, as FOLDER/NAME.bin.
//
// The run: take the options and the paths, read the input's programs, name
// their files, make the folder, make sure that none of the files exists,
// then write each whole. One line per file written on standard output; a
// failure prints one message on standard error and ends the run with 1.
#include "command_line.h"
#include "entry.h"
#include "write_output.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

namespace {

using namespace romsift::commands;
using romsift::CARD_IMAGE_SIZE;
using romsift::PathChar;

// In static storage: the input, its programs put together, and one .bin.
std::array<std::uint8_t, CARD_IMAGE_SIZE> input_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> bin_image;

constexpr CommandText COMMAND{
    .name = "romsift-unpack",
    .usage = "usage: romsift-unpack INPUT [FOLDER]\n",
    .about = "\nWrites every PocketStation program that INPUT gives, alone, as FOLDER/NAME.bin,\n"
             "NAME being the name the program gets on a card, made safe as a file name.\n"
             "FOLDER is the current folder by default, and is made when missing. No file\n"
             "is ever replaced: when one of them exists, nothing is written.\n"
             "\n"
             "  --help     show this and exit\n"
             "  --version  show the version and exit\n"
             "  --         end of options: the paths follow\n",
};

/// The longest path of an output file; a longer one is refused.
constexpr std::size_t PATH_CAPACITY = 4'096;
using OutputPath = std::array<PathChar, PATH_CAPACITY>;

// FOLDER/STEM.bin; false when it does not fit.
bool output_path(const PathChar* folder, const romsift::FileStem& stem, OutputPath& path)
{
    std::size_t length = 0;
    const auto append = [&](auto text) {
        for (std::size_t i = 0; text[i] != 0; ++i) {
            if (length + 1 >= path.size()) {
                return false;
            }
            path[length++] = static_cast<PathChar>(text[i]);
        }
        path[length] = 0;
        return true;
    };
    return append(folder) && append("/") && append(stem.data()) && append(".bin");
}

void print_written(const romsift::FileStem& stem, std::size_t size, const romsift::Program& program)
{
    (void)std::printf("%s.bin: %zu bytes, ", stem.data(), size);
    if (program.blocks.count == 0) {
        const std::size_t blocks = romsift::blocks_for(program.bytes.size());
        (void)std::printf("%zu block%s on a card\n", blocks, blocks == 1 ? "" : "s");
        return;
    }
    (void)std::printf("from block%s ", program.blocks.count == 1 ? "" : "s");
    const char* separator = "";
    for (const std::uint8_t number : program.blocks.view()) {
        (void)std::printf("%s%u", separator, static_cast<unsigned>(number));
        separator = ", ";
    }
    (void)std::printf(" of the card\n");
}


} // namespace

int romsift::commands::run(std::span<PathChar* const> arguments)
{
    const Options options = take_options(arguments, false);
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
    if (paths.empty() || paths.size() > 2) {
        return usage(COMMAND);
    }
    static constexpr std::array<PathChar, 2> current_folder{'.', 0};
    const PathChar* folder = paths.size() == 2 ? paths[1] : current_folder.data();

    const InputPrograms input = read_programs(paths[0], input_image, program_image);
    if (!input.read) {
        return fail(COMMAND, "cannot read the input file");
    }
    const std::span<const romsift::Program> programs = input.list.view();
    if (programs.empty()) {
        return fail(COMMAND, "no PocketStation program in the input file");
    }
    for (const romsift::Program& program : programs) {
        if (romsift::blocks_for(program.bytes.size()) > romsift::SAVE_BLOCKS) {
            return fail(COMMAND, "the program takes more than the 15 blocks a card holds");
        }
    }

    std::array<romsift::FileStem, romsift::SAVE_BLOCKS> stems{};
    romsift::file_stems(programs, stems);
    if (!romsift::make_folder(folder)) {
        return fail(COMMAND, "cannot make the folder");
    }
    std::array<OutputPath, romsift::SAVE_BLOCKS> files{};
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (!output_path(folder, stems[i], files[i])) {
            return fail(COMMAND, "cannot write the output file");
        }
        if (romsift::path_exists(files[i].data())) {
            std::array<char, 96> message{};
            (void)std::snprintf(message.data(), message.size(), "%s.bin is already in the folder: nothing written",
                                stems[i].data());
            return fail(COMMAND, message.data());
        }
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::size_t size = romsift::program_bin(programs[i].bytes, bin_image);
        if (!romsift::write_new_file(files[i].data(), std::span(bin_image).first(size))) {
            return fail(COMMAND, "cannot write the output file");
        }
        print_written(stems[i], size, programs[i]);
    }
    return EXIT_OK;
}
