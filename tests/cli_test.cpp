// romsift as a user runs it: the built binary in a child process, its
// output streams and exit status compared byte for byte, and every file in
// its working folder checked afterwards (see command_runner.h).
#include "command_runner.h"
#include "sample_cards.h"
#include "temp_dir.h"
#include "writer_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace command_runner;
using writer_rows::OutputWriter;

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

enum class Rom { none, of_card, of_program };

struct CliCase {
    const char* name;
    std::vector<std::string> args;
    std::string piped_input{}; // a file fed to standard input through a pipe, or ""
    std::string out{};         // standard output, unless the run writes a ROM image
    std::string err{};
    int status = 0;
    std::string written{}; // the only path the run may create or replace, or ""
    Rom rom = Rom::none;      // what it must then hold; standard output is the success line
};

std::ostream& operator<<(std::ostream& out, const CliCase& cli_case)
{
    return out << cli_case.name;
}

class Command : public testing::TestWithParam<CliCase> {};

TEST_P(Command, PrintsExitsAndTouchesFilesAsDocumented)
{
    const CliCase& cli_case = GetParam();
    const TempDir temp(std::string("cli-") + cli_case.name);
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    lay_out_working_folder(work);
    const std::map<std::string, Bytes> before = snapshot(work);

    const Outcome run = run_in(work, temp.path(), cli_case.args, cli_case.piped_input);
    ASSERT_NE(run.status, -1);

    Bytes rom;
    if (cli_case.rom == Rom::of_card) {
        rom = expected_rom(fx::realistic_gme(), fx::gme_block_offset(fx::REALISTIC_PROGRAM_BLOCK));
    } else if (cli_case.rom == Rom::of_program) {
        rom = expected_rom(fx::bare_program(), 0);
    }
    EXPECT_EQ(run.out, console(cli_case.rom == Rom::none ? cli_case.out : success(rom.size())));
    EXPECT_EQ(run.err, console(cli_case.err));
    EXPECT_EQ(run.status, cli_case.status);

    std::map<std::string, Bytes> want = before;
    if (cli_case.rom != Rom::none) {
        want[cli_case.written] = rom;
    }
    EXPECT_EQ(snapshot(work), want) << "files in the working folder differ";
}

// A pipe is read no further than it must be: a card's worth, and one byte to
// tell that there is more. The next command in the pipeline reads the rest.
// (A "Devices" suite: Windows has no /dev, and its table leaves these out.)
TEST(DevicesPipedInput, IsReadNoFurtherThanOneBytePastACard)
{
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

INSTANTIATE_TEST_SUITE_P(
    Runs, Command,
    testing::Values(
        // Argument counts.
        CliCase{.name = "NoArguments", .args = {}, .out = BANNER},
        CliCase{.name = "OneArgument", .args = {"card.gme"}, .out = BANNER, .status = 255},
        CliCase{.name = "ThreeArguments", .args = {"card.gme", "out.bin", "x"}, .err = error("Too many arguments"), .status = 255},
        CliCase{.name = "FourArguments", .args = {"card.gme", "out.bin", "x", "y"}, .err = error("Too many arguments"), .status = 255},
        // Inputs that cannot be read: no warning, the output untouched.
        CliCase{.name = "MissingInput", .args = {"missing.gme", "out.bin"}, .err = error("Input file not valid"), .status = 255},
        CliCase{.name = "EmptyInputPath", .args = {"", "old.bin"}, .err = error("Input file not valid"), .status = 255},
        CliCase{.name = "InputBelowAFile", .args = {"card.gme/x", "old.bin"}, .err = error("Input file not valid"), .status = 255},
        // Opens, but every read fails.
        CliCase{.name = "InputReadFails", .args = {"/proc/self/mem", "old.bin"}, .err = error("Input file not valid"), .status = 255},
        CliCase{.name = "DirectoryInput", .args = {"folder", "old.bin"}, .err = error("Input file not valid"), .status = 255},
        // No identifier: an existing output keeps its contents, a missing one is not created.
        CliCase{.name = "NoIdentifier", .args = {"nomcx.gme", "old.bin"}, .err = error("Not a valid rom file"), .status = 255},
        CliCase{.name = "NoIdentifierNewOutput", .args = {"nomcx.gme", "out.bin"}, .err = error("Not a valid rom file"), .status = 255},
        CliCase{.name = "EmptyInput", .args = {"empty.gme", "out.bin"}, .err = WARNING + error("Not a valid rom file"), .status = 255},
        // Success.
        CliCase{.name = "CardToNewFile", .args = {"card.gme", "out.bin"}, .written = "out.bin", .rom = Rom::of_card},
        CliCase{.name = "CardOverExistingFile", .args = {"card.gme", "old.bin"}, .written = "old.bin", .rom = Rom::of_card},
        CliCase{.name = "SamePathInAndOut", .args = {"card.gme", "card.gme"}, .written = "card.gme", .rom = Rom::of_card},
        CliCase{.name = "HyphenLedInput", .args = {"-card.gme", "out.bin"}, .written = "out.bin", .rom = Rom::of_card},
        CliCase{.name = "HyphenLedOutput", .args = {"card.gme", "-out.bin"}, .written = "-out.bin", .rom = Rom::of_card},
        CliCase{.name = "JapaneseInputName", .args = {"メモリーカード.gme", "out.bin"}, .written = "out.bin", .rom = Rom::of_card},
        CliCase{.name = "KanjiAndAccentOutputName", .args = {"card.gme", "出力-é.bin"}, .written = "出力-é.bin", .rom = Rom::of_card},
        CliCase{.name = "NamesOutsideTheBmp", .args = {"🎮𠮷.gme", "𠮷🎮.bin"}, .written = "𠮷🎮.bin", .rom = Rom::of_card},
        CliCase{.name = "LongerInput", .args = {"long.gme", "out.bin"}, .err = WARNING, .written = "out.bin", .rom = Rom::of_card},
        CliCase{.name = "BareProgram", .args = {"program.bin", "out.bin"}, .err = WARNING, .written = "out.bin", .rom = Rom::of_program},
        // Outputs that cannot be written.
        CliCase{.name = "DirectoryOutput", .args = {"card.gme", "folder"}, .err = error("Output file write failure"), .status = 255},
        CliCase{.name = "MissingFolderOutput", .args = {"card.gme", "nofolder/out.bin"}, .err = error("Output file write failure"), .status = 255}),
    [](const testing::TestParamInfo<CliCase>& row) { return std::string(row.param.name); });

// Cases that need /dev, which Windows has not: its table leaves them out.
INSTANTIATE_TEST_SUITE_P(
    Devices, Command,
    testing::Values(
        CliCase{.name = "FullDisk", .args = {"card.gme", "/dev/full"}, .err = error("Output file write failure"), .status = 255},
        CliCase{.name = "FullDiskFoundOnClose", .args = {"tiny.bin", "/dev/full"}, .err = WARNING + error("Output file write failure"), .status = 255},
        // Standard input through a pipe: its size is what the stream delivers.
        CliCase{.name = "PipedCard", .args = {"/dev/stdin", "out.bin"}, .piped_input = "card.gme", .written = "out.bin", .rom = Rom::of_card},
        CliCase{.name = "PipedLongerCard", .args = {"/dev/stdin", "out.bin"}, .piped_input = "long.gme", .err = WARNING, .written = "out.bin", .rom = Rom::of_card},
        CliCase{.name = "PipedProgram", .args = {"/dev/stdin", "out.bin"}, .piped_input = "program.bin", .err = WARNING, .written = "out.bin", .rom = Rom::of_program}),
    [](const testing::TestParamInfo<CliCase>& row) { return std::string(row.param.name); });

// The output writer's rows (writer_rows.h).
INSTANTIATE_TEST_SUITE_P(Writer, OutputWriter, testing::ValuesIn(writer_rows::rows_anywhere()), writer_rows::row_name);
INSTANTIATE_TEST_SUITE_P(DevicesWriter, OutputWriter, testing::ValuesIn(writer_rows::rows_on_linux()), writer_rows::row_name);

} // namespace

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv); // takes out its own arguments
    if (!command_runner::take_arguments(argc, argv, "romsift_cli_tests")) {
        return 2;
    }
    writer_rows::command = {.input_name = "card.gme", .input = fx::realistic_gme(), .options = "", .failure_status = 255,
                            .write_failure = [](const std::string&, const std::string&) {
                                return error("Output file write failure"); // romsift's fixed words
                            },
                            .success_on_stdout = true};
    return RUN_ALL_TESTS();
}
