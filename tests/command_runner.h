// Running a built tool as a user runs it, for the command-line tables: the
// binary in a child process through a shell (under an emulator or Wine when
// CTest says so), its output streams and exit status captured, and every
// file of its working folder read before and after.
//
// The test program's own arguments, after GoogleTest's:
//   [--runner=COMMAND] [--windows] BINARY
// COMMAND starts the binary (an emulator, or Wine); --windows marks a Windows
// build, whose C runtime writes CR LF on the console and which has no /dev.
#pragma once

#include "gme_builder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace command_runner {

namespace fs = std::filesystem;
using Bytes = romsift::fixtures::Bytes;

inline std::string binary;
inline std::string runner; // a command prefix, used as it is
inline bool target_windows = false;

inline void write_file(const fs::path& path, const Bytes& bytes)
{
    if (!romsift::fixtures::write_file(path.c_str(), bytes)) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

inline Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const fs::path& path)
{
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

/// Every file below `root` with its contents; a folder maps to "/", a
/// symbolic link to "-> its target" (never followed).
inline std::map<std::string, Bytes> snapshot(const fs::path& root)
{
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        if (entry.is_symlink()) {
            const std::string target = "-> " + fs::read_symlink(entry.path()).string();
            files[name] = Bytes(target.begin(), target.end());
        } else {
            files[name] = entry.is_directory() ? Bytes{'/'} : read_file(entry.path());
        }
    }
    return files;
}

inline std::string shell_quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted.append("'\\''");
        } else {
            quoted.push_back(c);
        }
    }
    quoted.push_back('\'');
    return quoted;
}

/// The start of a command line that runs the binary from a shell.
inline std::string run_binary()
{
    return runner + " " + shell_quote(binary);
}

/// The system's words for a failure, as the target gives them: the GNU C
/// library's, or Wine's (FormatMessageW) for the .exe files. The tables are
/// made before the target is known: console() picks one of the two.
inline std::string reason(const std::string& glibc, const std::string& wine)
{
    return "\x01" + glibc + "\x02" + wine + "\x03";
}

/// What an expected text becomes on the target: its reasons picked, its
/// line ends the console's.
inline std::string console(const std::string& text)
{
    std::string converted;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\x01') {
            const std::size_t wine = text.find('\x02', at);
            const std::size_t end = text.find('\x03', wine);
            converted += target_windows ? text.substr(wine + 1, end - wine - 1) : text.substr(at + 1, wine - at - 1);
            at = end;
            continue;
        }
        if (c == '\n' && target_windows) {
            converted.push_back('\r');
        }
        converted.push_back(c);
    }
    return converted;
}

struct Outcome {
    int status = -1; ///< the exit status, or -1 when the process did not exit
    std::string out;
    std::string err;
};

/// Runs the binary with `args` in `work`, standard input from `piped_input`
/// through a pipe (or /dev/null for ""), the streams captured in files in `scratch`.
inline Outcome run_in(const fs::path& work, const fs::path& scratch, const std::vector<std::string>& args,
                  const std::string& piped_input = "")
{
    // Built by appending: GCC 12 warns falsely on "literal" + std::string&&.
    std::string command = "cd ";
    command.append(shell_quote(work.string())).append(" && ");
    if (!piped_input.empty()) {
        command.append("cat ").append(shell_quote(piped_input)).append(" | ");
    }
    command.append(run_binary());
    for (const std::string& arg : args) {
        command.append(" ").append(shell_quote(arg));
    }
    if (piped_input.empty()) {
        command.append(" </dev/null");
    }
    command.append(" >").append(shell_quote((scratch / "stdout").string()));
    command.append(" 2>").append(shell_quote((scratch / "stderr").string()));
    const int wait_status = std::system(command.c_str()); // NOLINT(cert-env33-c): the shell sets up pipes and redirections
    Outcome run;
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    run.out = read_text(scratch / "stdout");
    run.err = read_text(scratch / "stderr");
    return run;
}

/// Takes the test program's own arguments (after GoogleTest has taken its
/// own); false, with the usage printed, when they are wrong.
inline bool take_arguments(int argc, char** argv, const char* program)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--runner=", 0) == 0) {
            runner = argument.substr(std::string("--runner=").size());
        } else if (argument == "--windows") {
            target_windows = true;
        } else if (binary.empty() && argument.rfind("--", 0) != 0) {
            binary = argument;
        } else {
            binary.clear();
            break;
        }
    }
    if (binary.empty() && !testing::GTEST_FLAG(list_tests)) {
        (void)std::fprintf(stderr, "usage: %s [GoogleTest options] [--runner=COMMAND] [--windows] BINARY\n", program);
        return false;
    }
    return true;
}

} // namespace command_runner
