// What romsift-pack and romsift-unpack share on the command line; see options.h.
#include "options.h"
#include "ascii.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <optional>

namespace romsift::commands {
namespace {

// Sorts a command's arguments into options and paths, answers --help and --version, and prints the
// companions' messages. begin_run drives the first part: take_arguments asks match_option about
// each option and fills static slots, and the spans in Arguments point into those slots, so a
// second call overwrites what the first one gave. Paths pass through for_each_path_byte before
// they are shown, whatever the platform's characters. Failures of standard output gather in
// output_error, which finish turns into the exit status, so finish must be the last to use that
// stream.
std::array<PathChar*, MAX_ARGUMENTS> path_slots;
int output_error = 0; // standard output's first failure
// Indexed like command.options, so a command may declare at most 8 options.
std::array<const PathChar*, 8> value_slots;
std::array<OptionUse, MAX_ARGUMENTS> use_slots;

// The option's name, up to any "=": its index among the command's options,
// -1 for --help, -2 for --version, or nothing.
// (cppcheck does not see the members read through the optional.)
struct Match {
    // cppcheck-suppress unusedStructMember
    int index;
    // cppcheck-suppress unusedStructMember
    const PathChar* value; ///< after "=", or nullptr
};

// Compares whole names, so an abbreviation such as "--na" matches nothing. The name ends at the
// first "=": "--name=A=B" has the value "A=B".
std::optional<Match> match_option(const CommandText& command, const PathChar* argument)
{
    std::size_t name_length = 0;
    while (argument[name_length] != 0 && argument[name_length] != '=') {
        ++name_length;
    }
    // "--name=" gives a pointer to the closing zero, an empty value, which is not the same as
    // nullptr, no value.
    const PathChar* value = argument[name_length] == '=' ? argument + name_length + 1 : nullptr;
    const auto named = [&](std::string_view name) {
        if (name.size() != name_length) {
            return false;
        }
        for (std::size_t i = 0; i < name_length; ++i) {
            if (argument[i] != static_cast<PathChar>(name[i])) {
                return false;
            }
        }
        return true;
    };
    if (named("--help")) {
        return Match{-1, value};
    }
    if (named("--version")) {
        return Match{-2, value};
    }
    for (std::size_t i = 0; i < command.options.size(); ++i) {
        if (named(command.options[i].name)) {
            return Match{static_cast<int>(i), value};
        }
    }
    return std::nullopt;
}

// An option's name as given, up to any "=", shown safe after `before`.
void refuse_option(const CommandText& command, const char* before, const PathChar* argument, const char* after)
{
    (void)std::fprintf(stderr, "%s: %s", command.name, before);
    // At most 63 characters are copied, so the last element stays zero and ends the string; a
    // longer name is cut.
    std::array<PathChar, 64> name{};
    std::size_t length = 0;
    while (argument[length] != 0 && argument[length] != '=' && length + 1 < name.size()) {
        name.at(length) = argument[length];
        ++length;
    }
    print_safe_path(stderr, name.data());
    (void)std::fprintf(stderr, "%s\n", after);
}

// Calls `put` with each byte of `path` as UTF-8: a Windows path's UTF-16
// decoded, any other path's bytes as they are.
template <typename Put> void for_each_path_byte(const PathChar* path, Put put)
{
#if defined(_WIN32)
    for (std::size_t i = 0; path[i] != 0; ++i) {
        unsigned code_point = path[i];
        // Reading path[i + 1] stays within the string: path[i] is not zero, so the next element is
        // at worst the closing zero, which fails the range test.
        if (code_point >= 0xD800U && code_point < 0xDC00U && path[i + 1] >= 0xDC00U && path[i + 1] < 0xE000U) {
            // Each half of the pair carries ten bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200
            // = 0x1F600, put below as F0 9F 98 80.
            code_point = 0x10000U + ((code_point - 0xD800U) << 10U) + (static_cast<unsigned>(path[i + 1]) - 0xDC00U);
            ++i;
        }
        if (code_point < 0x80U) {
            put(static_cast<char>(code_point));
        } else if (code_point < 0x800U) {
            put(static_cast<char>(0xC0U | code_point >> 6U));
            put(static_cast<char>(0x80U | (code_point & 0x3FU)));
        } else if (code_point < 0x10000U) {
            // A surrogate without its partner also lands here and is put as three bytes: 0xD800
            // becomes ED A0 80.
            put(static_cast<char>(0xE0U | code_point >> 12U));
            put(static_cast<char>(0x80U | (code_point >> 6U & 0x3FU)));
            put(static_cast<char>(0x80U | (code_point & 0x3FU)));
        } else {
            put(static_cast<char>(0xF0U | code_point >> 18U));
            put(static_cast<char>(0x80U | (code_point >> 12U & 0x3FU)));
            put(static_cast<char>(0x80U | (code_point >> 6U & 0x3FU)));
            put(static_cast<char>(0x80U | (code_point & 0x3FU)));
        }
    }
#else
    for (const PathChar* at = path; *at != 0; ++at) {
        put(*at);
    }
#endif
}

} // namespace

bool argument_is(const PathChar* argument, std::string_view text)
{
    std::size_t i = 0;
    for (; i < text.size() && argument[i] != 0; ++i) {
        if (argument[i] != static_cast<PathChar>(text[i])) {
            return false;
        }
    }
    // Both must end together: "--x" is not "--", and "-" is not either.
    return argument[i] == 0 && i == text.size();
}

// Goes through the arguments once, left to right, and stops at the first fault. The uses and paths
// spans are set only on success, so after a fault `taken` is incomplete and must not be used.
std::optional<ArgumentFault> take_arguments(const CommandText& command, std::span<PathChar* const> arguments, Arguments& taken)
{
    taken = {};
    std::fill(value_slots.begin(), value_slots.end(), nullptr);
    taken.values = std::span(value_slots).first(command.options.size());
    std::size_t paths = 0;
    std::size_t uses = 0;
    bool options_ended = false;
    // An argument adds at most one path or one use, so this limit keeps both slot arrays from
    // running over in the loop.
    if (arguments.size() > MAX_ARGUMENTS) {
        return ArgumentFault{.kind = ArgumentFault::Kind::too_many, .argument = nullptr};
    }
    for (std::size_t next = 0; next < arguments.size(); ++next) {
        PathChar* const argument = arguments[next];
        // An empty argument and "-" alone are paths. "-h" counts as an option and is then refused
        // as unknown, since the names matched are the long ones.
        const bool option = !options_ended && argument[0] == '-' && argument[1] != 0;
        if (!option) {
            path_slots.at(paths++) = argument;
            continue;
        }
        if (argument_is(argument, "--")) {
            options_ended = true;
            continue;
        }
        const std::optional<Match> match = match_option(command, argument);
        if (!match) {
            return ArgumentFault{.kind = ArgumentFault::Kind::unknown_option, .argument = argument};
        }
        const OptionSpec* const declared =
            match->index >= 0 ? &command.options[static_cast<std::size_t>(match->index)] : nullptr;
        const bool takes_value = declared != nullptr && declared->takes_value;
        const PathChar* value = match->value;
        if (takes_value && value == nullptr) {
            if (next + 1 == arguments.size()) {
                return ArgumentFault{.kind = ArgumentFault::Kind::needs_value, .argument = argument};
            }
            // The next argument is taken whatever it looks like: in "--name --help" the value is
            // "--help", and "--name --" does not end the options.
            value = arguments[++next];
        } else if (!takes_value && value != nullptr) {
            return ArgumentFault{.kind = ArgumentFault::Kind::takes_no_value, .argument = argument};
        }
        // Help and version are only noted here, so a fault further on still wins: "--help --bogus"
        // is refused.
        if (match->index == -1) {
            taken.help = true;
        } else if (match->index == -2) {
            taken.version = true;
        } else {
            const auto index = static_cast<std::size_t>(match->index);
            // Giving an option without a value twice is no fault. One that repeats keeps its last
            // value in value_slots and each of its values in use_slots.
            if (takes_value && !declared->repeats && value_slots.at(index) != nullptr) {
                return ArgumentFault{.kind = ArgumentFault::Kind::given_twice, .argument = argument};
            }
            // An option without a value stores its own argument, so that a pointer other than
            // nullptr means "given" for both sorts.
            value_slots.at(index) = takes_value ? value : argument;
            use_slots.at(uses++) = OptionUse{.option = index, .value = value_slots.at(index)};
        }
    }
    taken.uses = std::span(use_slots).first(uses);
    taken.paths = std::span(path_slots).first(paths);
    return std::nullopt;
}

std::optional<int> begin_run(const CommandText& command, std::span<PathChar* const> arguments, Arguments& taken)
{
    if (const std::optional<ArgumentFault> fault = take_arguments(command, arguments, taken)) {
        switch (fault->kind) {
        case ArgumentFault::Kind::too_many: (void)std::fprintf(stderr, "%s: too many arguments\n", command.name); break;
        case ArgumentFault::Kind::unknown_option: refuse_option(command, "unknown option ", fault->argument, ""); break;
        case ArgumentFault::Kind::needs_value: refuse_option(command, "option ", fault->argument, " needs a value"); break;
        case ArgumentFault::Kind::takes_no_value: refuse_option(command, "option ", fault->argument, " takes no value"); break;
        case ArgumentFault::Kind::given_twice:
            refuse_option(command, "option ", fault->argument, " is given twice: it takes one value");
            break;
        }
        return usage(command);
    }
    // Help comes before version: with both given, only the help is printed.
    if (taken.help) {
        return help(command);
    }
    if (taken.version) {
        return version(command);
    }
    return std::nullopt;
}

// The message is printed as it stands, without escaping, so text from outside must be made
// printable first, as safe_path_text does. Its length is passed along, so it needs no closing
// zero.
int fail(const CommandText& command, std::string_view message)
{
    (void)std::fprintf(stderr, "%s: %.*s\n", command.name, static_cast<int>(message.size()), message.data());
    return COMPANION_FAILED;
}

int fail_on(const CommandText& command, const PathChar* path, IoStatus status)
{
    (void)std::fprintf(stderr, "%s: ", command.name);
    print_safe_path(stderr, path);
    (void)std::fprintf(stderr, ": %s\n", io_reason(status));
    return COMPANION_FAILED;
}

// `index` counts from 0 and is shown from 1. With a single input the path stands alone, without
// number or brackets.
int fail_on_input(const CommandText& command, std::size_t index, std::size_t inputs, const PathChar* path,
                  std::string_view message)
{
    (void)std::fprintf(stderr, "%s: ", command.name);
    if (inputs > 1) {
        (void)std::fprintf(stderr, "input file %zu (", index + 1);
    }
    print_safe_path(stderr, path);
    (void)std::fprintf(stderr, "%s: %.*s\n", inputs > 1 ? ")" : "", static_cast<int>(message.size()), message.data());
    return COMPANION_FAILED;
}

int usage(const CommandText& command)
{
    (void)std::fputs(command.usage, stderr);
    return COMPANION_FAILED;
}

int help(const CommandText& command)
{
    (void)std::fputs(command.usage, stdout);
    (void)std::fputs(command.about, stdout);
    return finish(command, COMPANION_OK);
}

int version(const CommandText& command)
{
    (void)std::printf("%s %s\n", command.name, ROMSIFT_VERSION);
    return finish(command, COMPANION_OK);
}

void flush_output()
{
    // Cleared first, so that an old errno is not taken for this failure's reason; ferror can
    // report an earlier failed write with errno still 0, and EIO then stands in.
    errno = 0;
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && output_error == 0) {
        output_error = errno != 0 ? errno : EIO;
    }
}

void ignore_broken_pipes()
{
#if defined(SIGPIPE)
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif
}

int finish(const CommandText& command, int status)
{
    // Flushed before closing, so that a failed write's own reason is kept ahead of whatever fclose
    // reports.
    flush_output();
    errno = 0;
    if (std::fclose(stdout) != 0 && output_error == 0) {
        output_error = errno != 0 ? errno : EIO;
    }
    if (output_error == 0) {
        // The caller's status survives only if output never failed; otherwise the run fails, even
        // if its work was done.
        return status;
    }
    (void)std::fprintf(stderr, "%s: standard output: %s\n", command.name, io_reason(IoStatus{output_error}));
    return COMPANION_FAILED;
}

void warn_of_problems(const CommandText& command, const char* name, romsift::ProgramProblems problems)
{
    for (const auto& problem : PROGRAM_PROBLEM_NAMES) {
        if (problems.has(problem.flag)) {
            (void)std::fprintf(stderr, "%s: warning: ", command.name);
            print_safe(stderr, name);
            (void)std::fprintf(stderr, ": %s\n", problem.words);
        }
    }
}

void print_safe(std::FILE* stream, std::string_view text)
{
    // Four characters hold the longest form, "\xNN". The array is reused for the next byte, so the
    // bytes are written out before the loop goes on.
    std::array<char, 4> shown{};
    for (const char c : text) {
        const std::string_view bytes = romsift::shown_byte(static_cast<unsigned char>(c), shown);
        (void)std::fwrite(bytes.data(), 1, bytes.size(), stream);
    }
}

void print_safe_path(std::FILE* stream, const PathChar* path)
{
    for_each_path_byte(path, [stream](char c) { print_safe(stream, std::string_view(&c, 1)); });
}

// The view lies in `out`, so two paths in one message need two buffers.
std::string_view safe_path_text(const PathChar* path, std::span<char> out)
{
    Text text(out);
    for_each_path_byte(path, [&text](char c) { text.escaped(std::string_view(&c, 1)); });
    return text.view();
}

} // namespace romsift::commands
