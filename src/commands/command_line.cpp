// What romsift-pack and romsift-unpack share; see command_line.h.
#include "command_line.h"

#include <array>
#include <cstdio>

namespace romsift::commands {

// Handles what the commands have in common: sorting options from paths, printing messages with the
// exit code to return, and loading an input file to list its programs. Arguments are compared and
// checked as PathChar, and narrowed to char only once they are known to be printable ASCII.
bool argument_is(const PathChar* argument, std::string_view text)
{
    std::size_t i = 0;
    for (; i < text.size() && argument[i] != 0; ++i) {
        if (argument[i] != static_cast<PathChar>(text[i])) {
            return false;
        }
    }
    // Both must end together: "--names" fails the first test against "--name", and "--nam" fails
    // the second.
    return argument[i] == 0 && i == text.size();
}

Options take_options(std::span<PathChar* const> arguments, bool takes_name)
{
    Options options;
    std::size_t next = 0;
    // A lone "-" counts as a path, and so ends the options.
    while (next < arguments.size() && arguments[next][0] == '-' && arguments[next][1] != 0) {
        const PathChar* option = arguments[next++];
        if (argument_is(option, "--")) {
            break; // the paths follow, whatever they start with
        }
        if (argument_is(option, "--help")) {
            options.help = true;
        } else if (argument_is(option, "--version")) {
            // When --name is the last argument, no value is left for it and it falls through to
            // bad. Otherwise the next argument is taken as it is, even if it starts with a dash.
            options.version = true;
        } else if (takes_name && argument_is(option, "--name") && next < arguments.size()) {
            options.name = arguments[next++];
        } else {
            options.bad = true;
            break;
        }
    }
    options.paths = next;
    return options;
}

int fail(const CommandText& command, const char* message)
{
    (void)std::fprintf(stderr, "%s: %s\n", command.name, message);
    return EXIT_FAILED;
}

int usage(const CommandText& command)
{
    (void)std::fputs(command.usage, stderr);
    return EXIT_FAILED;
}

int help(const CommandText& command)
{
    (void)std::fputs(command.usage, stdout);
    (void)std::fputs(command.about, stdout);
    return EXIT_OK;
}

int version(const CommandText& command)
{
    (void)std::printf("%s %s\n", command.name, ROMSIFT_VERSION);
    return EXIT_OK;
}

std::optional<ProgramName> ascii_name(const PathChar* argument)
{
    ProgramName name{};
    for (std::size_t i = 0; argument[i] != 0; ++i) {
        // Only a character past NAME_LENGTH is refused, so a name of exactly that length passes.
        // An empty argument gives an all-zero name, not a refusal.
        if (i == NAME_LENGTH || argument[i] < 0x20 || argument[i] > 0x7E) {
            return std::nullopt;
        }
        name[i] = static_cast<char>(argument[i]);
    }
    return name;
}

namespace {

// The input's name without its folders, as ASCII; "" when it holds anything
// else, or more than a program's name and ".bin" hold.
std::string_view file_name_of(const PathChar* path, std::array<char, NAME_LENGTH + 8>& buffer)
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
    std::size_t length = 0;
    for (; base[length] != 0; ++length) {
        // Keeps one element of the buffer spare; a longer name gives "" and is not cut short. The
        // view returned points into the buffer, which must outlive it.
        if (length + 1 == buffer.size() || base[length] < 0x20 || base[length] > 0x7E) {
            return {};
        }
        buffer[length] = static_cast<char>(base[length]);
    }
    return {buffer.data(), length};
}

} // namespace

InputPrograms read_programs(const PathChar* input_path, ImageBuffer input, ImageBuffer scratch)
{
    const std::optional<LoadedCard> loaded = load_card_image(input_path, input);
    if (!loaded) {
        return {};
    }
    std::array<char, NAME_LENGTH + 8> file_name{};
    // Fewer bytes than CARD_IMAGE_SIZE mean the file ended early and is all here; at that size
    // only card_sized can tell.
    const bool whole_file = loaded->bytes.size() < CARD_IMAGE_SIZE || loaded->card_sized;
    return InputPrograms{.read = true,
                         .list = list_programs(loaded->bytes, whole_file, file_name_of(input_path, file_name), scratch)};
}

} // namespace romsift::commands
