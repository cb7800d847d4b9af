// What romsift-pack and romsift-unpack share on the command line: their
// options, taken as GNU tools take them, their usage, help and version, and
// their messages: one per failure, on standard error, with any path or name
// from outside shown safe for a terminal. romsift takes no options.
#pragma once

#include "program_header.h"
#include "io_status.h"
#include "open_file.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace romsift::commands {

/// The companions' exit statuses (romsift's failure is -1).
inline constexpr int COMPANION_OK = 0;
inline constexpr int COMPANION_FAILED = 1;

/// A long option a command takes.
struct OptionSpec {
    std::string_view name; ///< with its "--"
    bool takes_value;
    bool repeats = false; ///< one that takes a value may be given again, each use kept
};

/// A command's own words: its name, its usage line (with its line feed),
/// what --help says after it, and its options, --help and --version aside.
struct CommandText {
    const char* name;
    const char* usage;
    const char* about;
    std::span<const OptionSpec> options;
};

/// The most arguments a command takes; more are refused as usage.
inline constexpr std::size_t MAX_ARGUMENTS = 4'096;

/// One option as given: which of the command's options, and its value (its
/// name, for one that takes none).
struct OptionUse {
    std::size_t option;
    const PathChar* value;
};

/// The arguments sorted out: each option seen (the last value of one that
/// repeats, and every use in order), and the paths in order. Options are taken anywhere before "--"
/// as "--opt VALUE" or "--opt=VALUE", by their exact names; "-" alone is a
/// path; after "--" everything is.
struct Arguments {
    bool help = false;
    bool version = false;
    /// For each of the command's options, in its order: its value (its
    /// name, for one that takes none), or nullptr when not given.
    std::span<const PathChar*> values;
    std::span<const OptionUse> uses;
    std::span<PathChar* const> paths;
};

/// Why arguments are not the command's.
struct ArgumentFault {
    enum class Kind : std::uint8_t { too_many, unknown_option, needs_value, takes_no_value, given_twice } kind;
    const PathChar* argument; ///< the option concerned (for too_many, none)
};

/// Sorts out `arguments` into `taken`; or why they are not the command's.
std::optional<ArgumentFault> take_arguments(const CommandText& command, std::span<PathChar* const> arguments,
                                            Arguments& taken);

/// The start of a companion command's run: its arguments taken, and
/// --help and --version answered. The exit status where the run ends there
/// (those two, or arguments that are not the command's); nothing where it
/// goes on, with `taken` filled.
std::optional<int> begin_run(const CommandText& command, std::span<PathChar* const> arguments, Arguments& taken);

/// True when `argument` is `text`, character for character.
bool argument_is(const PathChar* argument, std::string_view text);

/// Prints "NAME: MESSAGE" on standard error; returns COMPANION_FAILED.
int fail(const CommandText& command, std::string_view message);

/// Prints "NAME: PATH: REASON" on standard error, the path (or what stands
/// for it, as "input file 2 (b.gme)") shown safe; returns COMPANION_FAILED.
int fail_on(const CommandText& command, const PathChar* path, IoStatus status);
int fail_on_input(const CommandText& command, std::size_t index, std::size_t inputs, const PathChar* path,
                  std::string_view message);

/// The usage line on standard error; returns COMPANION_FAILED.
int usage(const CommandText& command);

/// --help and --version, on standard output; return the exit status.
int help(const CommandText& command);
int version(const CommandText& command);

/// Flushes standard output now (a report line as its file is written),
/// keeping the reason of its first failure for finish().
void flush_output();

/// From now on, a message to a reader that has gone (a closed pipe) fails
/// quietly, instead of ending the run by SIGPIPE: once a run's output is
/// written, its status is the run's. No-op where there is no SIGPIPE.
void ignore_broken_pipes();

/// Ends a run that would exit with `status`: standard output is flushed and
/// closed, and a failure there (a full disk, a closed pipe) is said and
/// makes the run fail. Returns the exit status.
int finish(const CommandText& command, int status);

/// One warning line on standard error per check that the program `name`
/// fails: "NAME: warning: PROGRAM: WHAT".
void warn_of_problems(const CommandText& command, const char* name, romsift::ProgramProblems problems);

/// Writes `text` to `stream` with every byte outside printable ASCII shown
/// as \xNN (a path in UTF-16 is shown as its UTF-8 bytes), so that a name
/// from a file cannot send control codes to the user's terminal.
void print_safe(std::FILE* stream, std::string_view text);
void print_safe_path(std::FILE* stream, const PathChar* path);
/// The same, as text in `out` (cut, and marked so, where it does not fit).
std::string_view safe_path_text(const PathChar* path, std::span<char> out);

/// Room for a path shown safe in a message (any path the system takes,
/// each byte escaped); what is longer is cut, visibly.
using SafeText = std::array<char, std::size_t{16} * 1'024>;
/// Room for a message that names up to two such paths.
using MessageText = std::array<char, 2 * sizeof(SafeText) + 1'024>;

} // namespace romsift::commands
