// The command as a user runs it: the built binary in a child process, its
// output streams and exit status compared byte for byte, and every file in
// its working folder checked afterwards.
//
// CTest says what to run, after GoogleTest's own arguments:
//   romsift_cli_tests [--runner=COMMAND] [--windows] BINARY
// COMMAND starts the binary (an emulator, or Wine); --windows marks a Windows
// build, whose C runtime writes CR LF on the console and which has no
// /dev/stdin or /dev/full.
#include "sample_cards.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace fx = romsift::fixtures;
using fx::Bytes;

const std::string BANNER = "\nromsift - PocketStation rom tool\n\nusage: romsift.exe infile.gme outfile.bin\n";
const std::string WARNING = "\nWARNING: Not a valid Pocket MuuMuu rom file";

std::string error(const std::string& message)
{
    return "\n**ERROR: " + message + "\n";
}

std::string success(std::size_t padded_length)
{
    return "\nFile successfully written (" + std::to_string(padded_length) + " bytes)\n";
}

// What the rule must cut: from `start` through the last non-zero byte, zero-padded to 16.
Bytes expected_rom(const Bytes& image, std::size_t start)
{
    const auto last = std::find_if(image.rbegin(), image.rend(), [](std::uint8_t byte) { return byte != 0; });
    Bytes rom(image.begin() + static_cast<std::ptrdiff_t>(start), last.base());
    rom.resize((rom.size() + 15) / 16 * 16);
    return rom;
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    if (!fx::write_file(path.c_str(), bytes)) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string read_text(const fs::path& path)
{
    const Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void lay_out_working_folder(const fs::path& work)
{
    const Bytes card = fx::realistic_gme();
    write_file(work / "card.gme", card);
    write_file(work / "-card.gme", card);
    // Names a card image may carry: Japanese, and characters outside the BMP.
    write_file(work / "メモリーカード.gme", card);
    write_file(work / "🎮𠮷.gme", card);
    Bytes longer = card;
    longer.push_back(0);
    write_file(work / "long.gme", longer);
    write_file(work / "nomcx.gme", fx::gme_without_program());
    write_file(work / "empty.gme", {});
    write_file(work / "program.bin", fx::bare_program());
    // The smallest program there is: its 96-byte image fits the output
    // stream's buffer, so a full disk shows only when the file is closed.
    Bytes tiny(96);
    std::copy_n("MCX0", 4, tiny.begin() + 82);
    tiny.back() = 0x01;
    write_file(work / "tiny.bin", tiny);
    write_file(work / "old.bin", Bytes{'o', 'l', 'd'});
    fs::create_directory(work / "folder");
}

// Every file below `root` with its contents; a folder maps to a marker.
std::map<std::string, Bytes> snapshot(const fs::path& root)
{
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        files[name] = entry.is_directory() ? Bytes{'/'} : read_file(entry.path());
    }
    return files;
}

std::string shell_quote(const std::string& text)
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

// What to run, from the command line (see main).
std::string binary;
std::string runner; // a command prefix, used as it is
bool target_windows = false;

// The start of a command line that runs the binary from a shell.
std::string run_binary()
{
    return runner + " " + shell_quote(binary);
}

// What a console line end becomes on the target.
std::string console(const std::string& text)
{
    if (!target_windows) {
        return text;
    }
    std::string converted;
    for (const char c : text) {
        if (c == '\n') {
            converted.push_back('\r');
        }
        converted.push_back(c);
    }
    return converted;
}


enum class Rom { none, of_card, of_program };

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    std::string piped_input; // a file fed to standard input through a pipe, or ""
    std::string out;         // standard output, unless the run writes a ROM image
    std::string err;
    int status;
    std::string written; // the only path the run may create or replace, or ""
    Rom rom;             // what it must then hold; standard output is the success line
};

std::ostream& operator<<(std::ostream& out, const CliCase& cli_case)
{
    return out << cli_case.name;
}

class Command : public testing::TestWithParam<CliCase> {};

TEST_P(Command, PrintsExitsAndTouchesFilesAsDocumented)
{
    const CliCase& cli_case = GetParam();
    const bool uses_devices = !cli_case.piped_input.empty()
                              || std::find(cli_case.args.begin(), cli_case.args.end(), "/dev/full") != cli_case.args.end();
    if (target_windows && uses_devices) {
        GTEST_SKIP() << "Windows has no /dev/stdin or /dev/full";
    }
    const TempDir temp(std::string("cli-") + cli_case.name);
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    lay_out_working_folder(work);
    const std::map<std::string, Bytes> before = snapshot(work);

    // Built by appending: GCC 12 warns falsely on "literal" + std::string&&.
    std::string command = "cd ";
    command.append(shell_quote(work.string())).append(" && ");
    if (!cli_case.piped_input.empty()) {
        command.append("cat ").append(shell_quote(cli_case.piped_input)).append(" | ");
    }
    command.append(run_binary());
    for (const std::string& arg : cli_case.args) {
        command.append(" ").append(shell_quote(arg));
    }
    if (cli_case.piped_input.empty()) {
        command.append(" </dev/null");
    }
    command.append(" >").append(shell_quote((temp.path() / "stdout").string()));
    command.append(" 2>").append(shell_quote((temp.path() / "stderr").string()));
    const int wait_status = std::system(command.c_str()); // NOLINT(cert-env33-c): the shell sets up pipes and redirections
    ASSERT_TRUE(WIFEXITED(wait_status)) << command;

    Bytes rom;
    if (cli_case.rom == Rom::of_card) {
        rom = expected_rom(fx::realistic_gme(), fx::gme_block_offset(fx::REALISTIC_PROGRAM_BLOCK));
    } else if (cli_case.rom == Rom::of_program) {
        rom = expected_rom(fx::bare_program(), 0);
    }
    EXPECT_EQ(read_text(temp.path() / "stdout"), console(cli_case.rom == Rom::none ? cli_case.out : success(rom.size())));
    EXPECT_EQ(read_text(temp.path() / "stderr"), console(cli_case.err));
    EXPECT_EQ(WEXITSTATUS(wait_status), cli_case.status);

    std::map<std::string, Bytes> want = before;
    if (cli_case.rom != Rom::none) {
        want[cli_case.written] = rom;
    }
    EXPECT_EQ(snapshot(work), want) << "files in the working folder differ";
}

// A pipe is read no further than it must be: a card's worth, and one byte to
// tell that there is more. The next command in the pipeline reads the rest.
TEST(PipedInput, IsReadNoFurtherThanOneBytePastACard)
{
    if (target_windows) {
        GTEST_SKIP() << "Windows has no /dev/stdin";
    }
    const TempDir temp("cli-pipe-exact");
    Bytes longer = fx::realistic_gme();
    longer.resize(longer.size() + 1'000, 0x55);
    write_file(temp.path() / "long.gme", longer);

    std::string command = "cd ";
    command.append(shell_quote(temp.path().string())).append(" && cat long.gme | { ");
    command.append(run_binary());
    command.append(" /dev/stdin out.bin >/dev/null 2>&1; wc -c; } >left");
    const int wait_status = std::system(command.c_str()); // NOLINT(cert-env33-c): the shell sets up the pipeline
    ASSERT_TRUE(WIFEXITED(wait_status)) << command;
    EXPECT_EQ(std::stoul(read_text(temp.path() / "left")), 999U);
}

const Rom NO_ROM = Rom::none;

INSTANTIATE_TEST_SUITE_P(
    Runs, Command,
    testing::Values(
        // Argument counts.
        CliCase{"NoArguments", {}, "", BANNER, "", 0, "", NO_ROM},
        CliCase{"OneArgument", {"card.gme"}, "", BANNER, "", 255, "", NO_ROM},
        CliCase{"ThreeArguments", {"card.gme", "out.bin", "x"}, "", "", error("Too many arguments"), 255, "", NO_ROM},
        CliCase{"FourArguments", {"card.gme", "out.bin", "x", "y"}, "", "", error("Too many arguments"), 255, "", NO_ROM},
        // Inputs that cannot be read: no warning, the output untouched.
        CliCase{"MissingInput", {"missing.gme", "out.bin"}, "", "", error("Input file not valid"), 255, "", NO_ROM},
        CliCase{"EmptyInputPath", {"", "old.bin"}, "", "", error("Input file not valid"), 255, "", NO_ROM},
        CliCase{"InputBelowAFile", {"card.gme/x", "old.bin"}, "", "", error("Input file not valid"), 255, "", NO_ROM},
        // Opens, but every read fails.
        CliCase{"InputReadFails", {"/proc/self/mem", "old.bin"}, "", "", error("Input file not valid"), 255, "", NO_ROM},
        CliCase{"DirectoryInput", {"folder", "old.bin"}, "", "", error("Input file not valid"), 255, "", NO_ROM},
        // No identifier: an existing output keeps its contents, a missing one is not created.
        CliCase{"NoIdentifier", {"nomcx.gme", "old.bin"}, "", "", error("Not a valid rom file"), 255, "", NO_ROM},
        CliCase{"NoIdentifierNewOutput", {"nomcx.gme", "out.bin"}, "", "", error("Not a valid rom file"), 255, "", NO_ROM},
        CliCase{"EmptyInput", {"empty.gme", "out.bin"}, "", "", WARNING + error("Not a valid rom file"), 255, "", NO_ROM},
        // Success.
        CliCase{"CardToNewFile", {"card.gme", "out.bin"}, "", "", "", 0, "out.bin", Rom::of_card},
        CliCase{"CardOverExistingFile", {"card.gme", "old.bin"}, "", "", "", 0, "old.bin", Rom::of_card},
        CliCase{"SamePathInAndOut", {"card.gme", "card.gme"}, "", "", "", 0, "card.gme", Rom::of_card},
        CliCase{"HyphenLedInput", {"-card.gme", "out.bin"}, "", "", "", 0, "out.bin", Rom::of_card},
        CliCase{"HyphenLedOutput", {"card.gme", "-out.bin"}, "", "", "", 0, "-out.bin", Rom::of_card},
        CliCase{"JapaneseInputName", {"メモリーカード.gme", "out.bin"}, "", "", "", 0, "out.bin", Rom::of_card},
        CliCase{"KanjiAndAccentOutputName", {"card.gme", "出力-é.bin"}, "", "", "", 0, "出力-é.bin", Rom::of_card},
        CliCase{"NamesOutsideTheBmp", {"🎮𠮷.gme", "𠮷🎮.bin"}, "", "", "", 0, "𠮷🎮.bin", Rom::of_card},
        CliCase{"LongerInput", {"long.gme", "out.bin"}, "", "", WARNING, 0, "out.bin", Rom::of_card},
        CliCase{"BareProgram", {"program.bin", "out.bin"}, "", "", WARNING, 0, "out.bin", Rom::of_program},
        // Outputs that cannot be written.
        CliCase{"DirectoryOutput", {"card.gme", "folder"}, "", "", error("Output file write failure"), 255, "", NO_ROM},
        CliCase{"MissingFolderOutput", {"card.gme", "nofolder/out.bin"}, "", "", error("Output file write failure"), 255, "", NO_ROM},
        CliCase{"FullDisk", {"card.gme", "/dev/full"}, "", "", error("Output file write failure"), 255, "", NO_ROM},
        CliCase{"FullDiskFoundOnClose", {"tiny.bin", "/dev/full"}, "", "", WARNING + error("Output file write failure"), 255, "", NO_ROM},
        // Standard input through a pipe: its size is what the stream delivers.
        CliCase{"PipedCard", {"/dev/stdin", "out.bin"}, "card.gme", "", "", 0, "out.bin", Rom::of_card},
        CliCase{"PipedLongerCard", {"/dev/stdin", "out.bin"}, "long.gme", "", WARNING, 0, "out.bin", Rom::of_card},
        CliCase{"PipedProgram", {"/dev/stdin", "out.bin"}, "program.bin", "", WARNING, 0, "out.bin", Rom::of_program}),
    [](const testing::TestParamInfo<CliCase>& row) { return std::string(row.param.name); });

} // namespace

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv); // takes out its own arguments
    const std::string usage = "usage: romsift_cli_tests [GoogleTest options] [--runner=COMMAND] [--windows] BINARY\n";
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--runner=", 0) == 0) {
            runner = argument.substr(std::string("--runner=").size());
        } else if (argument == "--windows") {
            target_windows = true;
        } else if (binary.empty() && argument.rfind("--", 0) != 0) {
            binary = argument;
        } else {
            (void)std::fputs(usage.c_str(), stderr);
            return 2;
        }
    }
    if (binary.empty() && !testing::GTEST_FLAG(list_tests)) {
        (void)std::fputs(usage.c_str(), stderr);
        return 2;
    }
    return RUN_ALL_TESTS();
}
