// romsift-unpack: writes every PocketStation program of a card (or of any
// input romsift-pack takes) alone, as FOLDER/NAME.bin.
//
// The run: take the options and the paths, read the input's programs, name
// their files, make the folder (and its parents), make sure that none of the
// files holds other bytes, then write each whole under a temporary name and
// give it its own only while that is free. One line per file on standard
// output, flushed as the file is written; a failure prints one message on
// standard error, takes back the files and folders this run made, and ends
// the run with 1. A file that already holds what the run would write counts
// as written, so that running the same command again completes a failed run.
#include "entry.h"
#include "inputs.h"
#include "options.h"
#include "write_output.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

namespace {

using namespace romsift::commands;
using romsift::CARD_IMAGE_SIZE;
using romsift::PathChar;

// In static storage: the input, its programs put together, one .bin, and
// what an existing file holds.
std::array<std::uint8_t, CARD_IMAGE_SIZE> input_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> bin_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> existing_image;

constexpr CommandText COMMAND{
    .name = "romsift-unpack",
    .usage = "usage: romsift-unpack INPUT [FOLDER]\n",
    .about = "\nWrites every PocketStation program that INPUT gives, alone, as FOLDER/NAME.bin,\n"
             "NAME being the name the program gets on a card, made safe as a file name.\n"
             "FOLDER is the current folder by default, and is made, with its parents, when\n"
             "missing. No file is ever replaced: when one of them holds other bytes,\n"
             "nothing is written; one that holds the same bytes counts as written.\n"
             "\n"
             "  --help     show this and exit\n"
             "  --version  show the version and exit\n"
             "  --         end of options: the paths follow\n",
    .options = {},
};

using OutputPath = std::array<PathChar, romsift::PATH_CAPACITY>;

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
    } else {
        (void)std::printf("from block%s ", program.blocks.count == 1 ? "" : "s");
        const char* separator = "";
        for (const std::uint8_t number : program.blocks.view()) {
            (void)std::printf("%s%u", separator, static_cast<unsigned>(number));
            separator = ", ";
        }
        (void)std::printf(" of the card\n");
    }
    // Line by line: a run killed later still leaves the report of the files it wrote.
    flush_output();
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
    const std::span<PathChar* const> paths = taken.paths;
    if (paths.empty() || paths.size() > 2) {
        return usage(COMMAND);
    }
    static constexpr std::array<PathChar, 2> current_folder{'.', 0};
    const PathChar* folder = paths.size() == 2 ? paths[1] : current_folder.data();

    const InputPrograms input = read_programs(paths[0], input_image, program_image);
    if (!input.status.ok()) {
        return fail_on(COMMAND, paths[0], input.status);
    }
    const std::span<const romsift::Program> programs = input.list.view();
    if (programs.empty()) {
        return fail(COMMAND, "no PocketStation program in the input file");
    }
    for (const romsift::Program& program : programs) {
        if (romsift::blocks_for(program.bytes.size()) > romsift::SAVE_BLOCKS) {
            std::array<char, 80> message{};
            (void)std::snprintf(message.data(), message.size(), "the program takes more than the %zu blocks a card holds",
                                romsift::SAVE_BLOCKS);
            return fail(COMMAND, message.data());
        }
    }

    std::array<romsift::FileStem, romsift::SAVE_BLOCKS> stems{};
    romsift::file_stems(programs, stems);
    static std::array<OutputPath, romsift::SAVE_BLOCKS> files{};
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (!output_path(folder, stems[i], files[i])) {
            return fail_on(COMMAND, folder, romsift::name_too_long());
        }
    }
    romsift::MadeFolders made;
    if (const romsift::IoStatus status = romsift::make_folders(folder, made); !status.ok()) {
        return fail_on(COMMAND, folder, status);
    }
    // Which files are there already with the bytes this run would write; any
    // other file in the way stops the run before anything is written.
    std::array<bool, romsift::SAVE_BLOCKS> there{};
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (romsift::path_exists(files[i].data())) {
            const std::size_t size = romsift::program_bin(programs[i].bytes, bin_image);
            there.at(i) = romsift::file_holds(files[i].data(), std::span(bin_image).first(size), existing_image);
            if (!there.at(i)) {
                romsift::remove_made_folders(folder, made);
                std::array<char, 96> message{};
                (void)std::snprintf(message.data(), message.size(), "%s.bin is already in the folder: nothing written",
                                    stems[i].data());
                return fail(COMMAND, message.data());
            }
        }
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const std::size_t size = romsift::program_bin(programs[i].bytes, bin_image);
        if (!there.at(i)) {
            if (const romsift::IoStatus status = romsift::write_new_file(files[i].data(), std::span(bin_image).first(size));
                !status.ok()) {
                // Take back what this run made: the folder is as it was found.
                for (std::size_t written = 0; written < i; ++written) {
                    if (!there.at(written)) {
                        romsift::remove_file(files[written].data());
                    }
                }
                romsift::remove_made_folders(folder, made);
                return fail_on(COMMAND, files[i].data(), status);
            }
        }
        print_written(stems[i], size, programs[i]);
        warn_of_problems(COMMAND, programs[i].name.data(),
                         romsift::check_program(std::span(bin_image).first(size), nullptr));
    }
    return finish(COMMAND, COMPANION_OK);
}
