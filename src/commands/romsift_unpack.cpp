// romsift-unpack: writes every PocketStation program of a card (or of any
// input romsift-pack takes) alone, as FOLDER/NAME.bin; with --mcs, every
// live save of a card, programs and game saves alike, as FOLDER/NAME.mcs;
// with --list, one line per save of a card, and no file.
//
// The run: take the options and the paths, read the input's programs (or
// saves), name their files, make the folder (and its parents), make sure
// that none of the files holds other bytes, then write each whole under a
// temporary name and give it its own only while that is free. One line per
// file on standard output, flushed as the file is written; a failure prints
// one message on standard error, takes back the files and folders this run
// made, and ends the run with 1. A file that already holds what the run
// would write counts as written, so that running the same command again
// completes a failed run.
#include "ascii.h"
#include "card_edit.h"
#include "entry.h"
#include "inputs.h"
#include "options.h"
#include "pack.h"
#include "title_frame.h"
#include "title_text.h"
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
using romsift::SAVE_BLOCKS;

// In static storage: the input, its .bin, its programs put together, one
// file's bytes, and what an existing file holds.
std::array<std::uint8_t, CARD_IMAGE_SIZE> input_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> file_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> existing_image;

constexpr std::array OPTIONS{OptionSpec{.name = "--mcs", .takes_value = false},
                             OptionSpec{.name = "--list", .takes_value = false}};
enum Option : std::size_t { MCS, LIST };

constexpr CommandText COMMAND{
    .name = "romsift-unpack",
    .usage = "usage: romsift-unpack [--mcs] INPUT [FOLDER] | --list INPUT\n",
    .about = "\nWrites every PocketStation program that INPUT gives, alone, as FOLDER/NAME.bin,\n"
             "NAME being the name the program gets on a card, made safe as a file name.\n"
             "FOLDER is the current folder by default, and is made, with its parents, when\n"
             "missing. No file is ever replaced: when one of them holds other bytes,\n"
             "nothing is written; one that holds the same bytes counts as written.\n"
             "\n"
             "  --mcs      write every live save of the card, programs and game saves\n"
             "             alike, as FOLDER/NAME.mcs, for romsift-pack to put on a card\n"
             "  --list     list the card's saves, live and deleted, and write nothing\n"
             "  --help     show this and exit\n"
             "  --version  show the version and exit\n"
             "  --         end of options: the paths follow\n",
    .options = OPTIONS,
};

using OutputPath = std::array<PathChar, romsift::PATH_CAPACITY>;

// FOLDER/STEM.EXTENSION; false when it does not fit.
bool output_path(const PathChar* folder, const romsift::FileStem& stem, const char* extension, OutputPath& path)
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
    return append(folder) && append("/") && append(stem.data()) && append(extension);
}

void print_blocks(std::span<const std::uint8_t> blocks)
{
    std::array<char, 64> words{};
    (void)std::fputs(romsift::block_words(blocks, romsift::BlockRuns::listed, words).data(), stdout);
}

// What one run writes: the files' stems, and how each file's bytes and
// report line come about.
struct Files {
    std::size_t count = 0;
    std::array<romsift::FileStem, SAVE_BLOCKS> stems{};
    const char* extension = ".bin";
    std::size_t (*bytes_of)(std::size_t index, romsift::ImageBuffer out) = nullptr;
    void (*report)(std::size_t index, std::size_t size) = nullptr;
};

// The input's programs, or its card's saves, for the functions above.
romsift::ProgramList programs;
romsift::CardDirectory directory;
std::array<std::uint8_t, CARD_SIZE> card;
romsift::BlockList live_firsts; // the first blocks of the card's live saves

std::size_t program_file(std::size_t index, romsift::ImageBuffer out)
{
    return romsift::program_bin(programs.programs.at(index).bytes, out);
}

void report_program(std::size_t index, std::size_t size)
{
    const romsift::Program& program = programs.programs.at(index);
    if (program.blocks.count == 0) {
        const std::size_t blocks = romsift::blocks_for(program.bytes.size());
        (void)std::printf("%zu bytes, %zu block%s on a card\n", size, blocks, blocks == 1 ? "" : "s");
    } else {
        (void)std::printf("%zu bytes, from ", size);
        print_blocks(program.blocks.view());
        (void)std::printf(" of the card\n");
    }
}

std::size_t save_file(std::size_t index, romsift::ImageBuffer out)
{
    return romsift::single_save_file(card, directory, live_firsts.numbers.at(index), out);
}

void report_save(std::size_t index, std::size_t size)
{
    (void)std::printf("%zu bytes, from ", size);
    const romsift::BlockList chain = romsift::save_blocks(directory, live_firsts.numbers.at(index));
    print_blocks(chain.view());
    (void)std::printf(" of the card\n");
}

// Writes every file, or none: see the top of this file.
int write_files(const PathChar* folder, const Files& files)
{
    static std::array<OutputPath, SAVE_BLOCKS> paths{};
    for (std::size_t i = 0; i < files.count; ++i) {
        if (!output_path(folder, files.stems.at(i), files.extension, paths.at(i))) {
            return fail_on(COMMAND, folder, romsift::name_too_long());
        }
    }
    romsift::MadeFolders made;
    if (const romsift::IoStatus status = romsift::make_folders(folder, made); !status.ok()) {
        return fail_on(COMMAND, folder, status);
    }
    // Which files are there already with the bytes this run would write; any
    // other file in the way stops the run before anything is written.
    std::array<bool, SAVE_BLOCKS> there{};
    for (std::size_t i = 0; i < files.count; ++i) {
        if (romsift::path_exists(paths.at(i).data())) {
            // Only a regular file is read: a FIFO or a device could block or change as it is read.
            const romsift::ExistingFile existing = romsift::examine(paths.at(i).data());
            if (existing.kind == romsift::ExistingFile::Kind::regular) {
                const std::size_t size = files.bytes_of(i, file_image);
                const romsift::Comparison held =
                    romsift::file_holds(paths.at(i).data(), std::span(file_image).first(size), existing_image);
                if (!held.status.ok()) {
                    romsift::remove_made_folders(folder, made);
                    return fail_on(COMMAND, paths.at(i).data(), held.status);
                }
                there.at(i) = held.same;
            } else if (existing.kind == romsift::ExistingFile::Kind::unknown) {
                romsift::remove_made_folders(folder, made);
                return fail_on(COMMAND, paths.at(i).data(), existing.status);
            }
            if (!there.at(i)) {
                romsift::remove_made_folders(folder, made);
                std::array<char, 96> message{};
                (void)std::snprintf(message.data(), message.size(), "%s%s is already in the folder: nothing written",
                                    files.stems.at(i).data(), files.extension);
                return fail(COMMAND, message.data());
            }
        }
    }
    // From the first file on, a reader gone from standard output or error
    // does not stop the run halfway: every file is written, and the failure
    // to say so is the run's status.
    ignore_broken_pipes();
    for (std::size_t i = 0; i < files.count; ++i) {
        const std::size_t size = files.bytes_of(i, file_image);
        if (!there.at(i)) {
            if (const romsift::IoStatus status = romsift::write_new_file(paths.at(i).data(), std::span(file_image).first(size));
                !status.ok()) {
                // Take back what this run made, each file said where its
                // line was: the folder is as it was found.
                for (std::size_t written = 0; written < i; ++written) {
                    if (!there.at(written)) {
                        const romsift::IoStatus removed = romsift::remove_file(paths.at(written).data());
                        (void)std::printf("%s%s: %s%s\n", files.stems.at(written).data(), files.extension,
                                          removed.ok() ? "taken back" : "not taken back: ",
                                          removed.ok() ? "" : romsift::io_reason(removed));
                    }
                }
                flush_output();
                romsift::remove_made_folders(folder, made);
                return fail_on(COMMAND, paths.at(i).data(), status);
            }
        }
        (void)std::printf("%s%s: ", files.stems.at(i).data(), files.extension);
        files.report(i, size);
        // Line by line: a run killed later still leaves the report of the files it wrote.
        flush_output();
        if (files.bytes_of == program_file) {
            warn_of_problems(COMMAND, programs.programs.at(i).name.data(),
                             romsift::check_program(std::span(file_image).first(size), nullptr));
        }
    }
    return finish(COMMAND, COMPANION_OK);
}

// The input as a whole card with a sound directory, into `card` and
// `directory`; false, with the failure said, otherwise.
bool read_card(const PathChar* input_path)
{
    const ReadCard read = read_sound_card(input_path, input_image, card);
    if (!read.status.ok() || read.sound.refusal) {
        (void)fail_on_card(COMMAND, input_path, read);
        return false;
    }
    directory = read.sound.directory;
    return true;
}

// One line per save, live and deleted, in card order of their first blocks.
int list_saves(const PathChar* input_path)
{
    if (!read_card(input_path)) {
        return COMPANION_FAILED;
    }
    for (std::size_t first = 1; first <= SAVE_BLOCKS; ++first) {
        const romsift::DirectoryEntry& entry = directory.block(first);
        const bool live = entry.state == romsift::BlockState::first;
        if (!live && entry.state != romsift::BlockState::deleted_first) {
            continue;
        }
        const std::span<const std::uint8_t> block = std::span(card).subspan(first * romsift::BLOCK_SIZE, romsift::BLOCK_SIZE);
        print_safe(stdout, std::string_view(entry.name.data()));
        (void)std::printf(": %s %s, ", live ? "live" : "deleted", romsift::is_program(block) ? "program" : "save");
        const romsift::BlockList chain = romsift::save_blocks(directory, first);
        print_blocks(chain.view());
        const romsift::TitleFrame title = romsift::read_title_frame(block);
        if (const std::span<const std::uint8_t> shown = romsift::shown_title(title); !shown.empty()) {
            static romsift::TitleText text{};
            const std::string_view words = romsift::title_text(shown, text);
            (void)std::printf(": %.*s", static_cast<int>(words.size()), words.data());
        }
        (void)std::printf("\n");
    }
    const romsift::FreeBlocks free = romsift::free_blocks(directory);
    (void)std::printf("%zu %s free (%zu never used, %zu of deleted saves)", free.count(),
                      free.count() == 1 ? "block" : "blocks", free.never_used, free.of_deleted);
    if (free.broken > 0) {
        (void)std::printf("; %zu %s a broken frame", free.broken, free.broken == 1 ? "block holds" : "blocks hold");
    }
    (void)std::printf("\n");
    return finish(COMMAND, COMPANION_OK);
}

} // namespace

int romsift::commands::run(std::span<PathChar* const> arguments)
{
    Arguments taken;
    if (const std::optional<int> status = begin_run(COMMAND, arguments, taken)) {
        return *status;
    }
    const std::span<PathChar* const> paths = taken.paths;
    const bool list = taken.values[LIST] != nullptr;
    const bool mcs = taken.values[MCS] != nullptr;
    if (paths.empty() || paths.size() > (list ? 1U : 2U) || (list && mcs)) {
        return usage(COMMAND);
    }
    if (list) {
        return list_saves(paths[0]);
    }
    static constexpr std::array<PathChar, 2> current_folder{'.', 0};
    const PathChar* folder = paths.size() == 2 ? paths[1] : current_folder.data();

    Files files;
    if (mcs) {
        if (!read_card(paths[0])) {
            return COMPANION_FAILED;
        }
        live_firsts = romsift::live_saves(directory);
        if (live_firsts.count == 0) {
            return fail(COMMAND, "no save on the card");
        }
        files.count = live_firsts.count;
        romsift::file_stems(directory, live_firsts, files.stems);
        files.extension = ".mcs";
        files.bytes_of = save_file;
        files.report = report_save;
        return write_files(folder, files);
    }

    const ReadInput input = read_input(paths[0], input_image, rom_image, program_image);
    if (!input.status.ok()) {
        return fail_on(COMMAND, paths[0], input.status);
    }
    programs = input.file.programs;
    if (const std::optional<romsift::SingleSave>& single = input.file.single_save;
        single && single->fault != romsift::SingleSave::Fault::none) {
        static SafeText label{};
        static MessageText words{};
        const romsift::EditRefusal refusal{.reason = romsift::EditRefusal::Reason::single_save_fault, .inputs = 1,
                                           .fault = single->fault};
        return fail(COMMAND, romsift::refusal_words(refusal, {.target = {}, .item = safe_path_text(paths[0], label)}, words));
    }
    if (programs.count == 0) {
        std::array<char, 64> message{};
        return fail(COMMAND, romsift::no_program_words(0, 1, message));
    }
    if (!input.file.programs_fit) {
        std::array<char, 80> message{};
        return fail(COMMAND, romsift::too_large_words(1, 0, message));
    }
    files.count = programs.count;
    romsift::file_stems(programs.view(), files.stems);
    files.bytes_of = program_file;
    files.report = report_program;
    return write_files(folder, files);
}
