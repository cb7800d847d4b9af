// Reading the inputs of romsift-pack and romsift-unpack; see inputs.h.
#include "inputs.h"
#include "ascii.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <type_traits>

namespace romsift::commands {
std::string_view base_name_of(const PathChar* path, FileNameBuffer& buffer)
{
    const PathChar* base = path;
    for (const PathChar* at = path; *at != 0; ++at) {
#if defined(_WIN32)
        const bool separator = *at == '/' || *at == '\\' || *at == ':';
#else
        const bool separator = *at == '/';
#endif
        if (separator) {
            base = at + 1;
        }
    }
    // Copied as far as the buffer holds one more than a usable name, and
    // only where a character is one byte; usable_file_name judges the rest.
    std::size_t length = 0;
    for (; base[length] != 0; ++length) {
        const auto code = static_cast<std::make_unsigned_t<PathChar>>(base[length]);
        if (length == buffer.size() || code > 0x7FU) {
            return {};
        }
        buffer[length] = static_cast<char>(code);
    }
    return usable_file_name({buffer.data(), length});
}

std::optional<ProgramName> ascii_name(const PathChar* argument)
{
    ProgramName name{};
    for (std::size_t i = 0; argument[i] != 0; ++i) {
        if (i == NAME_LENGTH || !romsift::printable_ascii(argument[i])) {
            return std::nullopt;
        }
        name[i] = static_cast<char>(argument[i]);
    }
    return name;
}

std::optional<CardFile> read_sound_card(const CommandText& command, const PathChar* path, ImageBuffer input,
                                        WritableCard card)
{
    const LoadedCard loaded = load_card_image(path, input);
    if (!loaded.status.ok()) {
        (void)fail_on(command, path, loaded.status);
        return std::nullopt;
    }
    const std::optional<CardFile> found = loaded.whole() ? find_card(loaded.bytes) : std::nullopt;
    if (!found) {
        (void)std::fprintf(stderr, "%s: ", command.name);
        print_safe_path(stderr, path);
        (void)std::fputs(": not a card image\n", stderr);
        return std::nullopt;
    }
    const auto bytes = loaded.bytes.subspan(found->card_offset, CARD_SIZE);
    const CardDirectory directory = read_directory(bytes);
    if (!directory.problems.empty()) {
        (void)std::fprintf(stderr, "%s: ", command.name);
        print_safe_path(stderr, path);
        (void)std::fputs(": its directory is damaged: ", stderr);
        const char* separator = "";
        for (const auto& problem : DIRECTORY_PROBLEM_NAMES) {
            if (directory.problems.has(problem.flag)) {
                (void)std::fprintf(stderr, "%s%s", separator, problem.words);
                separator = "; ";
            }
        }
        (void)std::fputs("\n", stderr);
        return std::nullopt;
    }
    std::copy(bytes.begin(), bytes.end(), card.begin());
    return found;
}

ReadInput read_input(const PathChar* input_path, ImageBuffer input, ImageBuffer rom_scratch, ImageBuffer program_scratch)
{
    const LoadedCard loaded = load_card_image(input_path, input);
    if (!loaded.status.ok()) {
        return ReadInput{.status = loaded.status, .file = {}};
    }
    FileNameBuffer file_name{};
    const bool whole_file = loaded.whole();
    return ReadInput{.status = IO_OK,
                     .file = read_input_file(loaded.bytes, whole_file, base_name_of(input_path, file_name), rom_scratch,
                                             program_scratch)};
}

} // namespace romsift::commands
