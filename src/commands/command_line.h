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

/// The command's name and version, as --version prints it, on standard output.
void print_version(const char* command);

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
