// What romsift-pack and romsift-unpack share: their options' conventions,
// reading one input's programs, and names fit to print.
#pragma once

#include "load_card_image.h"
#include "open_file.h"
#include "programs.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace romsift::commands {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;

/// True when `argument` is `text`, character for character.
bool argument_is(const PathChar* argument, std::string_view text);

/// The options both commands take before their paths. "--" ends them; "-"
/// alone is a path.
struct Options {
    const PathChar* name = nullptr; ///< --name's value (romsift-pack only)
    bool help = false;
    bool version = false;
    bool bad = false;   ///< an unknown option, or --name without its value
    std::size_t paths = 0; ///< the index of the first path
};
Options take_options(std::span<PathChar* const> arguments, bool takes_name);

/// A command's own words: its name, its usage line (with its line feed) and
/// what --help says after it.
struct CommandText {
    const char* name;
    const char* usage;
    const char* about;
};

/// One failure's message on standard error, after the command's name; returns EXIT_FAILED.
int fail(const CommandText& command, const char* message);

/// The usage line on standard error; returns EXIT_FAILED.
int usage(const CommandText& command);

/// --help: the usage line and what the command does, on standard output; returns EXIT_OK.
int help(const CommandText& command);

/// --version: the command's name and version, on standard output; returns EXIT_OK.
int version(const CommandText& command);

/// The argument as ASCII, or nothing when it is longer than `out` holds
/// (less its zero) or holds a character that is not printable ASCII.
std::optional<ProgramName> ascii_name(const PathChar* argument);

/// One input file's programs. Its bytes live in `input`, and programs put
/// together from a card's blocks in `scratch`: both must outlive the list.
struct InputPrograms {
    bool read = false; ///< false: the input could not be read
    ProgramList list;
};
InputPrograms read_programs(const PathChar* input_path, ImageBuffer input, ImageBuffer scratch);

} // namespace romsift::commands
