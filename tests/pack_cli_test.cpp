// romsift-pack as a user runs it: every failure's one message and status
// with the output left as it was, and every card it writes, read back for
// what the fixtures know (the program's bytes in blocks 1 on, its name, the
// form). See command_runner.h for how the binary is run.
#include "command_runner.h"
#include "sample_cards.h"
#include "temp_dir.h"
#include "writer_rows.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace command_runner;
using writer_rows::OutputWriter;

const std::string USAGE =
    "usage: romsift-pack [--onto CARD [--remove NAME]... [--undelete NAME]...] [--name NAME] [--force] [--dry-run] "
    "[INPUT...] OUTPUT | --blank [--force] [--dry-run] OUTPUT\n";
const std::string NO_INPUT =
    "romsift-pack: no INPUT given: name the files to put on a card before card.gme, or add --blank to write a blank "
    "card over it\n";
const std::string BAD_NAME =
    "romsift-pack: a program's name is 7 to 20 printable ASCII characters, without ? or *, with P as the 7th\n";

std::string failure(const std::string& message)
{
    return "romsift-pack: " + message + "\n";
}

// The line after a fresh card is written from the realistic card, whose two
// game saves are no programs.
std::string left_out_of(const std::string& card)
{
    return "romsift-pack: left out 2 saves that are not programs (BESLEM-00001ALPHA, BESLEM-00003OMEGA): --onto " + card +
           " keeps every save\n";
}

// The realistic card's program: its two blocks, as its directory names them.
Bytes card_program()
{
    return fx::make_pocketstation_file("POCKET", 12'000, 12);
}
const std::string CARD_PROGRAM_NAME = "BESCPSP00002POCKET";

// A single-save file holding the bare program: its directory entry, then its blocks.
Bytes single_save()
{
    return fx::make_single_save("BISLPSP01234SAVE", fx::bare_program());
}

void lay_out_working_folder(const fs::path& work)
{
    const Bytes card = fx::realistic_gme();
    write_file(work / "card.gme", card);
    write_file(work / "-card.gme", card);
    write_file(work / "メモリーカード.gme", card);
    write_file(work / "nomcx.gme", fx::gme_without_program());
    write_file(work / "empty.gme", {});
    write_file(work / "program.bin", fx::bare_program());
    write_file(work / "save.mcs", single_save());
    Bytes big = fx::make_pocketstation_file("BIG", 15 * fx::BLOCK_SIZE, 3); // 16 blocks with its header
    write_file(work / "big.bin", big);
    write_file(work / "eight.bin", fx::make_pocketstation_file("EIGHT", 7 * fx::BLOCK_SIZE, 4)); // 8 blocks
    write_file(work / "-", fx::bare_program());
    // The same program padded with zeros to 128 KiB, as some tools leave it:
    // measured as romsift cuts it, it takes one block.
    Bytes padded = fx::bare_program();
    padded.resize(std::size_t{128} * 1024, 0);
    write_file(work / "padded.bin", padded);
    write_file(work / "header-only.bin", fx::header_only_program());
    // Program files named as the command line reads them: a listable name
    // is kept, "~" and all; one too long, or beyond ASCII, is not.
    write_file(work / "BISCPSP0000~ABC.bin", fx::bare_program());
    write_file(work / "BISCPSP0123456789ABC.bin", fx::bare_program());
    write_file(work / "BISCPSP0123456789ABCDEFGHIJKLMNOP.bin", fx::bare_program());
    write_file(work / "BISCPSPé1.bin", fx::bare_program());
    // A card of game saves, one of which holds an identifier in its data.
    Bytes save = fx::make_plain_save("ORDINARY", 6'000, 3);
    std::copy_n("MCX0", 4, save.begin() + 0x1234);
    write_file(work / "games.mcr", fx::make_card(std::array{fx::SaveFile{"BISLPS-00009SAVE", save, 1}}));
    write_file(work / "programs.mcr", fx::make_card(std::array{fx::SaveFile{"BISCPSP00007OTHER", card_program(), 1}}));
    write_file(work / "empty.mcr", {});
    // A card whose program's name has a control byte: it gets the default name.
    write_file(work / "oddname.mcr", fx::make_card(std::array{fx::SaveFile{"BESCPSP\x01ODD", card_program(), 1}}));
    write_file(work / "old.gme", Bytes{'o', 'l', 'd'});
    fs::create_directory(work / "folder");
    fs::create_directory(work / "sub");
    write_file(work / "sub" / "BISCPSP00001TEST.bin", fx::bare_program());
}

enum class Program { none, of_card, bare, of_single_save, header_only };


struct Packed {
    Program program;
    std::string name; // the name written; "" for the default
};

struct PackCase {
    const char* name;
    std::vector<std::string> args;
    std::string err{};        // standard error of a failure; a success prints its one line there
    int status = 1;
    std::string written{};    // the only path the run may create or replace
    bool gme = false;            // the form written
    Program program = Program::none;
    std::string program_name{}; // the name written; "" for the default
    std::vector<Packed> more{}; // the programs after the first, in order
    std::string warnings{};     // standard error's lines after the success line
};

std::ostream& operator<<(std::ostream& out, const PackCase& pack_case)
{
    return out << pack_case.name;
}

std::uint32_t u32_at(const Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

Bytes program_bytes(Program program)
{
    switch (program) {
    case Program::of_card: return card_program();
    case Program::bare:
    case Program::of_single_save: return fx::bare_program();
    case Program::header_only: return fx::header_only_program();
    case Program::none: break;
    }
    return {};
}

// Checks a written card image against what the case knows; returns the
// part of the success line after the card's size: each program's name and blocks.
std::string check_card(const PackCase& pack_case, const Bytes& image)
{
    const std::size_t card = pack_case.gme ? fx::GME_HEADER_SIZE : 0;
    EXPECT_EQ(image.size(), card + fx::CARD_SIZE);
    if (image.size() != card + fx::CARD_SIZE) {
        return "";
    }
    if (pack_case.gme) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), "123-456-STD");
    }
    std::vector<Packed> all = {{pack_case.program, pack_case.program_name}};
    all.insert(all.end(), pack_case.more.begin(), pack_case.more.end());
    std::string line;
    std::size_t block = 1;
    for (const Packed& packed : all) {
        const Bytes program = program_bytes(packed.program);
        const std::size_t blocks = (program.size() + fx::BLOCK_SIZE - 1) / fx::BLOCK_SIZE;
        const std::size_t entry = card + block * fx::FRAME_SIZE;
        EXPECT_TRUE(std::equal(program.begin(), program.end(), image.begin() + static_cast<std::ptrdiff_t>(card + block * fx::BLOCK_SIZE)));
        EXPECT_EQ(u32_at(image, entry), 0x51U);
        EXPECT_EQ(u32_at(image, entry + 4), blocks * fx::BLOCK_SIZE);
        std::string name(reinterpret_cast<const char*>(&image[entry + 10]));
        if (packed.name.empty()) {
            EXPECT_EQ(name.size(), 12U) << name;
            EXPECT_EQ(name.substr(0, 7), "BISCPSP") << name;
        } else {
            EXPECT_EQ(name, packed.name);
        }
        line += (line.empty() ? "" : ", ") + name +
                (blocks == 1 ? " in block " + std::to_string(block)
                             : " in blocks " + std::to_string(block) + " to " + std::to_string(block + blocks - 1));
        block += blocks;
    }
    EXPECT_EQ(u32_at(image, card + block * fx::FRAME_SIZE), block <= 15 ? 0xA0U : 0x51U) << "the block after the programs";
    return line;
}

class PackCommand : public testing::TestWithParam<PackCase> {};

TEST_P(PackCommand, PrintsExitsAndTouchesFilesAsDocumented)
{
    const PackCase& pack_case = GetParam();
    const TempDir temp(std::string("pack-cli-") + pack_case.name);
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    lay_out_working_folder(work);
    if (pack_case.written == "stream.gme") {
        fs::create_symlink("/proc/self/fd/1", work / "stream.gme");
    }
    const std::map<std::string, Bytes> before = snapshot(work);

    const Outcome run = run_in(work, temp.path(), pack_case.args);
    ASSERT_NE(run.status, -1);
    EXPECT_EQ(run.status, pack_case.status);

    std::map<std::string, Bytes> want = before;
    if (pack_case.status == 0) {
        const bool to_stream = pack_case.written == "stream.gme";
        const Bytes image = to_stream ? Bytes(run.out.begin(), run.out.end()) : read_file(work / pack_case.written);
        const std::string programs = check_card(pack_case, image);
        EXPECT_EQ(run.err, console("romsift-pack: wrote a " + std::string(pack_case.gme ? ".gme" : "raw") + " card image (" +
                                   std::to_string(image.size()) + " bytes): " + programs + "\n" + pack_case.warnings));
        if (!to_stream) {
            EXPECT_EQ(run.out, "");
            want[pack_case.written] = image; // and nothing else: no temporary file is left
        }
    } else {
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, console(pack_case.err));
    }
    EXPECT_EQ(snapshot(work), want) << "files in the working folder differ";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PackCommand,
    testing::Values(
        // Arguments.
        PackCase{.name = "NoArguments", .args = {}, .err = failure("no INPUT and no OUTPUT given") + USAGE},
        // One path: a card there is an OUTPUT with no INPUT; any other file, an INPUT with no OUTPUT.
        PackCase{.name = "OneArgument", .args = {"card.gme"}, .err = NO_INPUT + USAGE},
        PackCase{.name = "OneProgram", .args = {"program.bin"},
                 .err = failure("no OUTPUT given: name the card to write after program.bin") + USAGE},
        PackCase{.name = "OneMissingPath", .args = {"new.mcr"},
                 .err = failure("no OUTPUT given: name the card to write after new.mcr") + USAGE},
        PackCase{.name = "OntoAndNoPath", .args = {"--onto", "card.gme"},
                 .err = failure("no OUTPUT given: name the card to write last (CARD itself to change it where it is)") +
                        USAGE},
        // An option of one value given twice: which one counts is not guessed.
        PackCase{.name = "OntoTwice", .args = {"--onto", "card.gme", "--onto=programs.mcr", "program.bin", "out.mcr"},
                 .err = failure("option --onto is given twice: it takes one value") + USAGE},
        PackCase{.name = "NameTwice", .args = {"--name", "BISCPSP00001", "--name", "BISCPSP00002", "program.bin", "out.mcr"},
                 .err = failure("option --name is given twice: it takes one value") + USAGE},
        PackCase{.name = "UnknownOption", .args = {"-x", "card.gme", "out.gme"}, .err = failure("unknown option -x") + USAGE},
        PackCase{.name = "UnknownLongOption", .args = {"--names", "BISCPSP00001", "card.gme", "out.gme"},
                 .err = failure("unknown option --names") + USAGE},
        PackCase{.name = "AbbreviatedOption", .args = {"--na", "BISCPSP00001", "card.gme", "out.gme"},
                 .err = failure("unknown option --na") + USAGE},
        PackCase{.name = "UnknownOptionWithValue", .args = {"card.gme", "--frobnicate=\x1b[2J", "out.gme"},
                 .err = failure("unknown option --frobnicate") + USAGE},
        PackCase{.name = "UnknownOptionAfterThePaths", .args = {"card.gme", "out.gme", "--bogus"},
                 .err = failure("unknown option --bogus") + USAGE},
        PackCase{.name = "NameWithoutValue", .args = {"--name"}, .err = failure("option --name needs a value") + USAGE},
        PackCase{.name = "HelpWithAValue", .args = {"--help=x"}, .err = failure("option --help takes no value") + USAGE},
        PackCase{.name = "NameAndOnePath", .args = {"--name", "BISCPSP00001", "card.gme"}, .err = NO_INPUT + USAGE},
        // Names the PocketStation's menu would not list, or a card cannot hold.
        PackCase{.name = "NameWithoutP", .args = {"--name", "BISCPS-00001", "card.gme", "out.gme"}, .err = BAD_NAME},
        PackCase{.name = "NameTooShortForItsP", .args = {"--name", "BISCPS", "card.gme", "out.gme"}, .err = BAD_NAME},
        PackCase{.name = "NameEmpty", .args = {"--name", "", "card.gme", "out.gme"}, .err = failure("--name is given an empty name")},
        PackCase{.name = "NameTooLong", .args = {"--name", "BISCPSP0000123456789X", "card.gme", "old.gme"}, .err = BAD_NAME},
        PackCase{.name = "NameWithQuestionMark", .args = {"--name", "BISCPSP?", "card.gme", "out.gme"}, .err = BAD_NAME},
        PackCase{.name = "NameWithStar", .args = {"--name", "BISCPSP*", "card.gme", "out.gme"}, .err = BAD_NAME},
        PackCase{.name = "NameNotAscii", .args = {"--name", "BISCPSPé", "card.gme", "out.gme"}, .err = BAD_NAME},
        PackCase{.name = "NameWithTab", .args = {"--name", "BISCPSP\t1", "card.gme", "out.gme"}, .err = BAD_NAME},
        // Inputs.
        PackCase{.name = "MissingInput", .args = {"missing.gme", "out.gme"},
                 .err = failure("missing.gme: " + reason("No such file or directory", "File not found"))},
        PackCase{.name = "DirectoryInput", .args = {"folder", "old.gme"},
                 .err = failure("folder: " + reason("Is a directory", "Access denied"))},
        PackCase{.name = "NoProgram", .args = {"nomcx.gme", "old.gme"}, .err = failure("no PocketStation program in the input file")},
        PackCase{.name = "EmptyInput", .args = {"empty.gme", "out.gme"}, .err = failure("no PocketStation program in the input file")},
        PackCase{.name = "CardOfGameSavesWithAnIdentifierInTheirData", .args = {"games.mcr", "out.gme"},
                 .err = failure("no PocketStation program in the input file")},
        PackCase{.name = "ProgramTooLarge", .args = {"big.bin", "old.gme"},
                 .err = failure("the program takes more than the 15 blocks a card holds")},
        // Several inputs: each failure names which input, and the card is refused whole.
        PackCase{.name = "SecondInputMissing", .args = {"card.gme", "missing.bin", "out.gme"},
                 .err = failure("input file 2 (missing.bin): " + reason("No such file or directory", "File not found"))},
        // A name from outside, shown safe for a terminal.
        PackCase{.name = "MissingInputNamedWithControlBytes", .args = {"\x1b[31mred\x7f.gme", "out.gme"},
                 .err = failure("\\x1b[31mred\\x7f.gme: " + reason("No such file or directory", "Invalid name"))},
        PackCase{.name = "SecondInputHasNoProgram", .args = {"card.gme", "nomcx.gme", "old.gme"},
                 .err = failure("no PocketStation program in input file 2")},
        PackCase{.name = "ProgramsTooLargeTogether", .args = {"eight.bin", "card.gme", "eight.bin", "old.gme"},
                 .err = failure("the programs take 18 blocks, more than the 15 a card holds")},
        PackCase{.name = "TwoProgramsOfOneName", .args = {"save.mcs", "card.gme", "save.mcs", "old.gme"},
                 .err = failure("two programs would be named BISLPSP01234SAVE on the card")},
        PackCase{.name = "NameForSeveralPrograms", .args = {"--name", "BISCPSP00001", "card.gme", "program.bin", "old.gme"},
                 .err = failure("--name names one program, and the inputs give 2")},
        // Outputs that cannot be written.
        PackCase{.name = "FolderOutput", .args = {"card.gme", "folder"},
                 .err = failure("folder: " + reason("Is a directory", "Access denied"))},
        PackCase{.name = "MissingFolderOutput", .args = {"card.gme", "nofolder/out.gme"},
                 .err = failure("nofolder/out.gme: " + reason("No such file or directory", "Path not found"))},
        // Cards written.
        PackCase{.name = "CardToGme", .args = {"card.gme", "out.gme"}, .status = 0, .written = "out.gme", .gme = true,
                 .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("card.gme")},
        PackCase{.name = "CardToRaw", .args = {"card.gme", "out.mcr"}, .status = 0, .written = "out.mcr",
                 .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("card.gme")},
        PackCase{.name = "GmeInCapitals", .args = {"card.gme", "OUT.GmE"}, .status = 0, .written = "OUT.GmE", .gme = true,
                 .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("card.gme")},
        // An existing output that is no card, or a card of game saves, is
        // not lost without --force.
        PackCase{.name = "OverAFileThatIsNoCard", .args = {"card.gme", "old.gme"},
                 .err = failure("old.gme is not a card image: name the card last, or add --force to replace it")},
        PackCase{.name = "OverAFileThatIsNoCardForced", .args = {"--force", "card.gme", "old.gme"}, .status = 0,
                 .written = "old.gme", .gme = true, .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("card.gme")},
        PackCase{.name = "SamePathInAndOut", .args = {"card.gme", "card.gme"},
                 .err = failure("card.gme holds 2 saves that are not programs (BESLEM-00001ALPHA, BESLEM-00003OMEGA): "
                                "add --onto card.gme to keep them, or --force to replace it")},
        PackCase{.name = "SamePathInAndOutForced", .args = {"card.gme", "card.gme", "--force"}, .status = 0,
                 .written = "card.gme", .gme = true, .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("card.gme")},
        PackCase{.name = "BareProgramDefaultName", .args = {"program.bin", "out.gme"}, .status = 0, .written = "out.gme",
                 .gme = true, .program = Program::bare},
        PackCase{.name = "NameGiven", .args = {"--name", "BISCPSP99999 MINE", "program.bin", "out.mcd"}, .status = 0,
                 .written = "out.mcd", .program = Program::bare, .program_name = "BISCPSP99999 MINE"},
        PackCase{.name = "NameGivenWithEquals", .args = {"--name=BISCPSP99999 MINE", "program.bin", "out.mcd"}, .status = 0,
                 .written = "out.mcd", .program = Program::bare, .program_name = "BISCPSP99999 MINE"},
        PackCase{.name = "NameGivenAfterThePaths", .args = {"program.bin", "out.mcd", "--name", "BISCPSP99999 MINE"},
                 .status = 0, .written = "out.mcd", .program = Program::bare, .program_name = "BISCPSP99999 MINE"},
        PackCase{.name = "NameGivenOverTheCards", .args = {"--name", "BASLUSP00001", "card.gme", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::of_card, .program_name = "BASLUSP00001",
                 .warnings = left_out_of("card.gme")},
        PackCase{.name = "SingleSave", .args = {"save.mcs", "out.gme"}, .status = 0, .written = "out.gme", .gme = true,
                 .program = Program::of_single_save, .program_name = "BISLPSP01234SAVE"},
        PackCase{.name = "HyphenLedInputAfterDoubleDash", .args = {"--", "-card.gme", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("-card.gme")},
        PackCase{.name = "SeveralInputs", .args = {"program.bin", "card.gme", "save.mcs", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::bare,
                 .more = {{Program::of_card, CARD_PROGRAM_NAME}, {Program::of_single_save, "BISLPSP01234SAVE"}},
                 .warnings = left_out_of("card.gme")},
        PackCase{.name = "NameWithTilde", .args = {"--name", "BISCPSP~1", "program.bin", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::bare, .program_name = "BISCPSP~1"},
        PackCase{.name = "NameFromACardWithAControlByte", .args = {"oddname.mcr", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::of_card},
        PackCase{.name = "HyphenAloneIsAPath", .args = {"-", "out.gme"}, .status = 0, .written = "out.gme", .gme = true,
                 .program = Program::bare},
        PackCase{.name = "FileNameWithTildeKept", .args = {"BISCPSP0000~ABC.bin", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::bare, .program_name = "BISCPSP0000~ABC"},
        PackCase{.name = "FileNameOf20CharactersKept", .args = {"BISCPSP0123456789ABC.bin", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::bare, .program_name = "BISCPSP0123456789ABC"},
        PackCase{.name = "FileNameInAFolderKept", .args = {"sub/BISCPSP00001TEST.bin", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::bare, .program_name = "BISCPSP00001TEST"},
        PackCase{.name = "FileNameTooLongForANameIsNot", .args = {"BISCPSP0123456789ABCDEFGHIJKLMNOP.bin", "out.gme"},
                 .status = 0, .written = "out.gme", .gme = true, .program = Program::bare},
        PackCase{.name = "FileNameBeyondAsciiIsNot", .args = {"BISCPSPé1.bin", "out.gme"}, .status = 0,
                 .written = "out.gme", .gme = true, .program = Program::bare},
        PackCase{.name = "ProgramPaddedWithZeros", .args = {"padded.bin", "out.gme"}, .status = 0, .written = "out.gme",
                 .gme = true, .program = Program::bare},
        // Packed, and each failed check said once the card is written.
        PackCase{.name = "HeaderThatFailsItsChecks", .args = {"--name", "BISCPSP00001", "header-only.bin", "out.gme"},
                 .status = 0, .written = "out.gme", .gme = true, .program = Program::header_only,
                 .program_name = "BISCPSP00001",
                 .warnings = "romsift-pack: warning: BISCPSP00001: its icon flag is not 0x11 to 0x13: the PlayStation takes the save for a damaged one\n"
                             "romsift-pack: warning: BISCPSP00001: its header lists no icon for the PocketStation's menu\n"
                             "romsift-pack: warning: BISCPSP00001: its entry point is not in its code: it cannot run\n"},
        // An existing card of programs only, or an empty file, is replaced;
        // one of game saves only with --force (see the Onto table for refusals).
        PackCase{.name = "OverACardOfPrograms", .args = {"program.bin", "programs.mcr"}, .status = 0, .written = "programs.mcr",
                 .program = Program::bare},
        PackCase{.name = "OverAnEmptyFile", .args = {"program.bin", "empty.mcr"}, .status = 0, .written = "empty.mcr",
                 .program = Program::bare},
        PackCase{.name = "OverAProgramFileForced", .args = {"--force", "save.mcs", "program.bin"}, .status = 0,
                 .written = "program.bin", .program = Program::of_single_save, .program_name = "BISLPSP01234SAVE"},
        PackCase{.name = "OverACardOfGameSavesForced", .args = {"--force", "program.bin", "games.mcr"}, .status = 0,
                 .written = "games.mcr", .program = Program::bare},
        PackCase{.name = "GmdIsRaw", .args = {"card.gme", "out.gmd"}, .status = 0, .written = "out.gmd",
                 .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("card.gme")},
        PackCase{.name = "GmfIsRaw", .args = {"card.gme", "out.gmf"}, .status = 0, .written = "out.gmf",
                 .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("card.gme")},
        PackCase{.name = "JapaneseNames", .args = {"メモリーカード.gme", "出力🎮.gme"}, .status = 0, .written = "出力🎮.gme",
                 .gme = true, .program = Program::of_card, .program_name = CARD_PROGRAM_NAME,
                 .warnings = left_out_of("\\xe3\\x83\\xa1\\xe3\\x83\\xa2\\xe3\\x83\\xaa\\xe3\\x83\\xbc\\xe3\\x82\\xab\\xe3\\x83\\xbc\\xe3\\x83\\x89.gme")}),
    [](const testing::TestParamInfo<PackCase>& row) { return std::string(row.param.name); });

// Cases that need /dev or /proc, which Windows has not: its table leaves them out.
INSTANTIATE_TEST_SUITE_P(
    Devices, PackCommand,
    testing::Values(
        PackCase{.name = "FullDevice", .args = {"card.gme", "/dev/full"}, .err = failure("/dev/full: No space left on device")},
        // A link to standard output is written through, and stays a link.
        PackCase{.name = "LinkToStandardOutput", .args = {"program.bin", "stream.gme"}, .status = 0, .written = "stream.gme",
                 .gme = true, .program = Program::bare}),
    [](const testing::TestParamInfo<PackCase>& row) { return std::string(row.param.name); });

// ---- Onto the user's own card ----

// Cards as a user has them: game saves, a deleted one, free blocks here and
// there. Every value below is the format's, as the fixtures state it.
const Bytes GAME_A = fx::make_plain_save("GAME A", 3'000, 31);  // 1 block
const Bytes GAME_B = fx::make_plain_save("GAME B", 12'000, 32); // 2 blocks
const Bytes OLD_SAVE = fx::make_plain_save("OLD", 3'000, 33);
const Bytes OLD_PROGRAM = fx::make_pocketstation_file("OLDPROG", 12'000, 34); // 2 blocks

// mycard.mcr: GAME_A in block 1, GAME_B in 2 and 3, a deleted save in 5;
// 4 and 6 to 15 never used.
Bytes my_card()
{
    return fx::make_card(std::array{fx::SaveFile{"BISLPS-00009SAVE", GAME_A, 1}, fx::SaveFile{"BISLPS-00010SAVE", GAME_B, 2},
                                    fx::SaveFile{"BISLPS-00011OLD", OLD_SAVE, 5, {}, true}});
}

// One-block game saves in every block in `live`, named by their block.
std::vector<fx::SaveFile> game_saves(std::initializer_list<std::size_t> live)
{
    static const std::array<std::string, 16> names = [] { // the SaveFiles' names point into it
        std::array<std::string, 16> all;
        for (std::size_t block = 0; block < all.size(); ++block) {
            // Appended, not concatenated: GCC 12 warns falsely of an overlapping copy on 32-bit ARM.
            std::string name = "BISLPS-0010";
            name += static_cast<char>('0' + block / 10);
            name += static_cast<char>('0' + block % 10);
            all.at(block) = name;
        }
        return all;
    }();
    std::vector<fx::SaveFile> saves;
    for (const std::size_t block : live) {
        saves.push_back(fx::SaveFile{names.at(block), GAME_A, block});
    }
    return saves;
}

// tight.mcr: live saves everywhere but block 3 (a deleted save's) and 9
// (never used): no run of 2 free blocks.
Bytes tight_card()
{
    std::vector<fx::SaveFile> saves = game_saves({1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15});
    saves.push_back(fx::SaveFile{"BISLPS-00011OLD", OLD_SAVE, 3, {}, true});
    return fx::make_card(saves);
}

// deleted-run.mcr: live saves in 1 to 12, a deleted 2-block save in 13 and
// 14, block 15 never used.
Bytes deleted_run_card()
{
    std::vector<fx::SaveFile> saves = game_saves({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    saves.push_back(fx::SaveFile{"BISLPS-00012OLD", GAME_B, 13, {}, true});
    return fx::make_card(saves);
}

// full.mcr: an old version of a program in blocks 1 and 2, game saves in the rest.
Bytes full_card()
{
    std::vector<fx::SaveFile> saves = game_saves({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    saves.push_back(fx::SaveFile{"BISCPSP00001OLDPROG", OLD_PROGRAM, 1});
    return fx::make_card(saves);
}

// mycard.mcr with a broken frame named in its broken-frame list: frame 3 of
// block 4, or a wrong check byte.
Bytes with_broken_frame(bool bad_check_byte)
{
    Bytes card = my_card();
    const std::size_t entry = 16 * fx::FRAME_SIZE;
    std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(entry), fx::FRAME_SIZE, 0);
    card[entry] = 0x03;
    card[entry + 1] = 0x01; // frame 0x103: block 4 (of 64 frames), frame 3
    fx::seal_frame(card, entry);
    if (bad_check_byte) {
        card[entry + 127] ^= 0x01U;
    }
    return card;
}

// `card` with a new save in `blocks`, as the format lays one out: its
// bytes then zeros, and fresh directory frames.
Bytes with_save(Bytes card, std::size_t card_at, const std::vector<std::size_t>& blocks, const Bytes& data, const std::string& name)
{
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::size_t at = card_at + blocks[i] * fx::BLOCK_SIZE;
        std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(at), fx::BLOCK_SIZE, 0);
        const std::size_t from = std::min(i * fx::BLOCK_SIZE, data.size());
        const std::size_t to = std::min(from + fx::BLOCK_SIZE, data.size());
        std::copy(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to),
                  card.begin() + static_cast<std::ptrdiff_t>(at));
        const std::size_t entry = card_at + blocks[i] * fx::FRAME_SIZE;
        std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(entry), fx::FRAME_SIZE, 0);
        const bool last = i + 1 == blocks.size();
        card[entry] = i == 0 ? 0x51 : (last ? 0x53 : 0x52);
        if (i == 0) {
            const std::size_t size = blocks.size() * fx::BLOCK_SIZE;
            card[entry + 5] = static_cast<std::uint8_t>(size >> 8U);
            card[entry + 6] = static_cast<std::uint8_t>(size >> 16U);
            std::copy(name.begin(), name.end(), card.begin() + static_cast<std::ptrdiff_t>(entry + 10));
        }
        const std::size_t next = last ? 0xFFFF : blocks[i + 1] - 1;
        card[entry + 8] = static_cast<std::uint8_t>(next);
        card[entry + 9] = static_cast<std::uint8_t>(next >> 8U);
        fx::seal_frame(card, entry);
    }
    return card;
}

// `card` with the save in `blocks` marked deleted: states 0x51 to 0x53
// become 0xA1 to 0xA3; nothing else but the check bytes changes.
Bytes with_deleted(Bytes card, const std::vector<std::size_t>& blocks)
{
    for (const std::size_t block : blocks) {
        card[block * fx::FRAME_SIZE] = static_cast<std::uint8_t>(card[block * fx::FRAME_SIZE] + 0x50);
        fx::seal_frame(card, block * fx::FRAME_SIZE);
    }
    return card;
}

// The .gme header's copies of each block's state and next bytes, refreshed.
Bytes with_header_copies(Bytes gme)
{
    for (std::size_t frame = 0; frame < 16; ++frame) {
        gme[0x15 + frame] = gme[fx::GME_HEADER_SIZE + frame * fx::FRAME_SIZE];
        gme[0x25 + frame] = gme[fx::GME_HEADER_SIZE + frame * fx::FRAME_SIZE + 8];
    }
    return gme;
}

// mycard.gme: mycard.mcr in a .gme whose header holds comments for blocks 1 and 4.
Bytes my_gme()
{
    Bytes gme = fx::make_gme(my_card());
    const std::string one = "a comment on block 1";
    const std::string four = "a comment on block 4";
    std::copy(one.begin(), one.end(), gme.begin() + 0x40);
    std::copy(four.begin(), four.end(), gme.begin() + 0x40 + 3 * std::ptrdiff_t{256});
    return gme;
}

const Bytes MINE = fx::bare_program(); // 1 block, as BISCPSP00042MINE.bin names it

// `card` in a .vgs whose header holds bytes of its own past "VgsM": they
// are kept as they are.
Bytes my_vgs(const Bytes& card)
{
    Bytes vgs = fx::make_vgs(card);
    const std::string own = "own header bytes";
    std::copy(own.begin(), own.end(), vgs.begin() + 0x20);
    return vgs;
}

// versions.mcr: a program in block 1, and an older build of it, of one name,
// deleted in blocks 3 and 4.
Bytes versions_card()
{
    return fx::make_card(std::array{fx::SaveFile{"BISCPSP00001PROG", MINE, 1},
                                    fx::SaveFile{"BISCPSP00001PROG", OLD_PROGRAM, 3, {}, true}});
}

// shared.mcr: deleted saves A in 7 and 8, and B in 9 and 10, B's first block
// linking on to 8 (A's last) since; a live save D in 12, and a deleted C in
// 11 and 13 whose first block links on to 12 since.
Bytes shared_card()
{
    Bytes card = fx::make_card(std::array{
        fx::SaveFile{"BISLPS-00030A", GAME_B, 7, {}, true}, fx::SaveFile{"BISLPS-00031B", GAME_B, 9, {}, true},
        fx::SaveFile{"BISLPS-00032C", GAME_B, 11, {11, 13}, true}, fx::SaveFile{"BISLPS-00033D", GAME_A, 12}});
    card[9 * fx::FRAME_SIZE + 8] = 7;   // 9 links on to block 8
    fx::seal_frame(card, 9 * fx::FRAME_SIZE);
    card[11 * fx::FRAME_SIZE + 8] = 11; // 11 links on to block 12
    fx::seal_frame(card, 11 * fx::FRAME_SIZE);
    return card;
}

void lay_out_cards(const fs::path& work)
{
    write_file(work / "versions.mcr", versions_card());
    write_file(work / "shared.mcr", shared_card());
    write_file(work / "mycard.mcr", my_card());
    write_file(work / "mycard.gme", my_gme());
    write_file(work / "tight.mcr", tight_card());
    write_file(work / "deleted-run.mcr", deleted_run_card());
    write_file(work / "full.mcr", full_card());
    write_file(work / "broken.mcr", with_broken_frame(false));
    write_file(work / "bad-broken.mcr", with_broken_frame(true));
    Bytes damaged = my_card();
    damaged[2 * fx::FRAME_SIZE + 40] ^= 0x5AU;
    write_file(work / "damaged.mcr", damaged);
    write_file(work / "BISCPSP00042MINE.bin", MINE);
    write_file(work / "game.mcs", fx::make_single_save("BISLPS-00020GAME", GAME_B));
    write_file(work / "clash.mcs", fx::make_single_save("BISLPS-00009SAVE", GAME_A));
    write_file(work / "odd.mcs", fx::make_single_save("BISLPS-00021\x01ODD", GAME_A));
    // One block of data under an entry that says two (16,384 bytes).
    Bytes short_mcs = fx::make_single_save("BISLPS-00022SHORT", GAME_A);
    short_mcs[5] = 0x40;
    fx::seal_frame(short_mcs, 0);
    write_file(work / "short.mcs", short_mcs);
    write_file(work / "card.gme", fx::realistic_gme());
    write_file(work / "program.bin", fx::bare_program());
    write_file(work / "rpg.psx", fx::make_header54_save("BASLUS-00001RPG", "A ROLE-PLAYING GAME", GAME_B));
    write_file(work / "mine.mcb", fx::make_header54_save("BISCPSP00077PSX", "", MINE));
    write_file(work / "BASLUS-00002RPG", GAME_A);
    write_file(work / "BISCPSP00078RAW", MINE);
    Bytes game_and_a_byte(GAME_A.size() + 1); // copied, not grown: GCC 12 warns falsely of a vector's insert
    std::copy(GAME_A.begin(), GAME_A.end(), game_and_a_byte.begin());
    write_file(work / "cut.pda", fx::make_header54_save("BASLUS-00001RPG", "", game_and_a_byte));
    write_file(work / "unended.mcx", fx::make_header54_save("BASLUS-00001RPG-LONGER", "", GAME_A));
    write_file(work / "noname.psx", fx::make_header54_save("", "", GAME_A));
    write_file(work / "odd100.mcs", fx::make_single_save("BISLPS-00023ODD", Bytes(100, 0x42)));
    write_file(work / "last.mcr", fx::make_card(game_saves({15})));
    write_file(work / "mycard.vgs", my_vgs(my_card()));
    write_file(work / "empty.mcr", {});
    write_file(work / "programs.mcr", fx::make_card(std::array{fx::SaveFile{"BISCPSP00007OTHER", OLD_PROGRAM, 1}}));
    write_file(work / "old.bin", fx::bare_program());
    write_file(work / "one-save.mcr", fx::make_card(std::array{fx::SaveFile{"BISLPS-00009SAVE", GAME_A, 1}}));
    fs::create_symlink("mycard.mcr", work / "link.mcr");
}

struct OntoCase {
    const char* name;
    std::vector<std::string> args;
    int status = 0;
    std::string err;                 // standard error, every line
    std::string written{};           // the one file the run changes
    std::function<Bytes()> expected{}; // its bytes
};

std::ostream& operator<<(std::ostream& out, const OntoCase& onto_case)
{
    return out << onto_case.name;
}

class OntoCommand : public testing::TestWithParam<OntoCase> {};

TEST_P(OntoCommand, KeepsTheCardAndPlacesTheSavesAsDocumented)
{
    const OntoCase& onto_case = GetParam();
    const TempDir temp(std::string("pack-onto-") + onto_case.name);
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    lay_out_cards(work);
    std::map<std::string, Bytes> want = snapshot(work);
    const Outcome run = run_in(work, temp.path(), onto_case.args);
    EXPECT_EQ(run.status, onto_case.status);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, console(onto_case.err));
    if (!onto_case.written.empty()) {
        want[onto_case.written] = onto_case.expected();
    }
    EXPECT_EQ(snapshot(work), want) << "files in the working folder differ";
}

std::string pack_line(const std::string& text)
{
    return "romsift-pack: " + text + "\n";
}

std::vector<OntoCase> onto_cases()
{
    const std::string mine = "BISCPSP00042MINE";
    const std::string raw_from = "wrote a raw card image (131072 bytes) from ";
    return {
        // Added to a card of game saves with a deleted save: the lowest run of
        // never-used blocks, every other byte kept.
        {.name = "ProgramOntoGameSaves", .args = {"--onto", "mycard.mcr", "BISCPSP00042MINE.bin", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added " + mine + " in block 4"),
         .written = "out.mcr", .expected = [=] { return with_save(my_card(), 0, {4}, MINE, mine); }},
        {.name = "LongerSaveTakesTheLowestRunLongEnough", .args = {"--onto", "mycard.mcr", "game.mcs", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added BISLPS-00020GAME in blocks 6 to 7"),
         .written = "out.mcr", .expected = [] { return with_save(my_card(), 0, {6, 7}, GAME_B, "BISLPS-00020GAME"); }},
        // No never-used run: a deleted save's run, and the line says it is gone.
        {.name = "DeletedSavesRunReused", .args = {"--onto", "deleted-run.mcr", "game.mcs", "out.mcr"},
         .err = pack_line(raw_from + "deleted-run.mcr") + pack_line("added BISLPS-00020GAME in blocks 13 to 14") +
                pack_line("the deleted save BISLPS-00012OLD can no longer be undeleted: new saves took its blocks"),
         .written = "out.mcr", .expected = [] { return with_save(deleted_run_card(), 0, {13, 14}, GAME_B, "BISLPS-00020GAME"); }},
        // No run at all: split, never-used block first, then the deleted one, linked in card order.
        {.name = "ScatteredBlocksSplit", .args = {"--onto", "tight.mcr", "game.mcs", "out.mcr"},
         .err = pack_line(raw_from + "tight.mcr") +
                pack_line("added BISLPS-00020GAME in blocks 3, 9 (split: no run of 2 free blocks)") +
                pack_line("the deleted save BISLPS-00011OLD can no longer be undeleted: new saves took its blocks"),
         .written = "out.mcr", .expected = [] { return with_save(tight_card(), 0, {3, 9}, GAME_B, "BISLPS-00020GAME"); }},
        // A block holding a broken frame is never used.
        {.name = "BrokenFramesBlockAvoided", .args = {"--onto", "broken.mcr", "BISCPSP00042MINE.bin", "out.mcr"},
         .err = pack_line(raw_from + "broken.mcr") + pack_line("added " + mine + " in block 6"),
         .written = "out.mcr", .expected = [=] { return with_save(with_broken_frame(false), 0, {6}, MINE, mine); }},
        // Several inputs of every kind, in order: a program, a game's save, a card's programs.
        {.name = "SeveralInputsInOrder", .args = {"--onto", "mycard.mcr", "BISCPSP00042MINE.bin", "game.mcs", "card.gme", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added " + mine + " in block 4") +
                pack_line("added BISLPS-00020GAME in blocks 6 to 7") + pack_line("added " + CARD_PROGRAM_NAME + " in blocks 8 to 9") +
                pack_line("left out 2 saves that are not programs (BESLEM-00001ALPHA, BESLEM-00003OMEGA)"),
         .written = "out.mcr", .expected = [=] {
             Bytes card = with_save(my_card(), 0, {4}, MINE, mine);
             card = with_save(card, 0, {6, 7}, GAME_B, "BISLPS-00020GAME");
             return with_save(card, 0, {8, 9}, card_program(), CARD_PROGRAM_NAME);
         }},
        // A .mcs's save keeps its name byte for byte, a control byte and all.
        {.name = "SaveNameKeptByteForByte", .args = {"--onto", "mycard.mcr", "odd.mcs", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added BISLPS-00021\\x01ODD in block 4"),
         .written = "out.mcr", .expected = [] { return with_save(my_card(), 0, {4}, GAME_A, "BISLPS-00021\x01ODD"); }},
        // Forms converted: the same card bytes; a .gme from a .gme keeps its
        // header, its copies refreshed and the comments of blocks taken cleared.
        {.name = "RawToGme", .args = {"--onto", "mycard.mcr", "out.gme"},
         .err = pack_line("wrote a .gme card image (134976 bytes) from mycard.mcr"), .written = "out.gme",
         .expected = [] {
             Bytes gme = fx::make_gme(my_card());
             std::fill(gme.begin() + 0x40, gme.begin() + 0x140, 0); // a fresh header holds no comment
             return gme;
         }},
        {.name = "GmeToRaw", .args = {"--onto", "mycard.gme", "out.mcr"},
         .err = pack_line(raw_from + "mycard.gme"), .written = "out.mcr", .expected = [] { return my_card(); }},
        {.name = "GmeToGmeWithAProgram", .args = {"--onto", "mycard.gme", "BISCPSP00042MINE.bin", "out.gme"},
         .err = pack_line("wrote a .gme card image (134976 bytes) from mycard.gme") + pack_line("added " + mine + " in block 4"),
         .written = "out.gme", .expected = [=] {
             Bytes gme = with_save(my_gme(), fx::GME_HEADER_SIZE, {4}, MINE, mine);
             std::fill_n(gme.begin() + 0x40 + 3 * std::ptrdiff_t{256}, 256, 0);
             return with_header_copies(gme);
         }},
        // OUTPUT is CARD, by name or through a link: edited in place of itself.
        {.name = "OutputIsTheCard", .args = {"--onto", "mycard.mcr", "BISCPSP00042MINE.bin", "mycard.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added " + mine + " in block 4"),
         .written = "mycard.mcr", .expected = [=] { return with_save(my_card(), 0, {4}, MINE, mine); }},
        {.name = "OutputIsTheCardThroughALink", .args = {"--onto", "mycard.mcr", "BISCPSP00042MINE.bin", "link.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added " + mine + " in block 4"),
         .written = "mycard.mcr", .expected = [=] { return with_save(my_card(), 0, {4}, MINE, mine); }},
        {.name = "DryRunWritesNothing", .args = {"--dry-run", "--onto", "tight.mcr", "game.mcs", "out.mcr"},
         .err = pack_line("would write a raw card image (131072 bytes) from tight.mcr; nothing written") +
                pack_line("would add BISLPS-00020GAME in blocks 3, 9 (split: no run of 2 free blocks)") +
                pack_line("the deleted save BISLPS-00011OLD could no longer be undeleted: new saves would take its blocks")},
        // --remove: marked deleted as the PlayStation does; alone, and making room.
        {.name = "RemoveAlone", .args = {"--onto", "mycard.mcr", "--remove", "BISLPS-00010SAVE", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("marked BISLPS-00010SAVE deleted"), .written = "out.mcr",
         .expected = [] { return with_deleted(my_card(), {2, 3}); }},
        {.name = "RemoveTheOldVersionForTheNew",
         .args = {"--onto", "full.mcr", "--remove", "BISCPSP00001OLDPROG", "--name=BISCPSP00001OLDPROG", "program.bin", "out.mcr"},
         .err = pack_line(raw_from + "full.mcr") + pack_line("marked BISCPSP00001OLDPROG deleted") +
                pack_line("added BISCPSP00001OLDPROG in block 1") +
                pack_line("the deleted save BISCPSP00001OLDPROG can no longer be undeleted: new saves took its blocks"),
         .written = "out.mcr", .expected = [] {
             return with_save(with_deleted(full_card(), {1, 2}), 0, {1}, fx::bare_program(), "BISCPSP00001OLDPROG");
         }},
        // Refusals, each leaving OUTPUT as it was.
        // An unknown name: the live saves there are, where they are few, else where to find them.
        {.name = "RemoveGivenTwice", .args = {"--onto", "mycard.mcr", "--remove", "BISLPS-00010SAVE", "--remove", "BISLPS-00010SAVE", "out.mcr"},
         .status = 1, .err = pack_line("no live save named BISLPS-00010SAVE on mycard.mcr; its live saves: BISLPS-00009SAVE")},
        {.name = "RemoveUnknown", .args = {"--onto", "mycard.mcr", "--remove", "BISLPS-00011OLD", "out.mcr"},
         .status = 1, .err = pack_line("no live save named BISLPS-00011OLD on mycard.mcr; its live saves: BISLPS-00009SAVE, BISLPS-00010SAVE")},
        {.name = "RemoveUnknownAmongMany", .args = {"--onto", "tight.mcr", "--remove", "BISLPS-00011OLD", "out.mcr"},
         .status = 1, .err = pack_line("no live save named BISLPS-00011OLD on tight.mcr; romsift-unpack --list tight.mcr lists its saves")},
        // --undelete: a deleted save back as it was, after the removals and before the inputs.
        {.name = "UndeleteBringsBack", .args = {"--onto", "mycard.mcr", "--undelete", "BISLPS-00011OLD", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("undeleted BISLPS-00011OLD in block 5"), .written = "out.mcr",
         .expected = [] {
             return fx::make_card(std::array{fx::SaveFile{"BISLPS-00009SAVE", GAME_A, 1}, fx::SaveFile{"BISLPS-00010SAVE", GAME_B, 2},
                                             fx::SaveFile{"BISLPS-00011OLD", OLD_SAVE, 5}});
         }},
        {.name = "UndeletedBlocksAreNotFree", .args = {"--onto", "deleted-run.mcr", "--undelete", "BISLPS-00012OLD", "game.mcs", "out.mcr"},
         .status = 1,
         .err = pack_line("the new saves need 2 blocks, and the card has 1 free: --remove NAME frees a save's blocks, "
                          "and romsift-unpack --list deleted-run.mcr lists the saves")},
        {.name = "UndeleteAnOlderVersion",
         .args = {"--onto", "versions.mcr", "--remove", "BISCPSP00001PROG", "--undelete", "BISCPSP00001PROG@3", "versions.mcr"},
         .err = pack_line(raw_from + "versions.mcr") + pack_line("marked BISCPSP00001PROG deleted") +
                pack_line("undeleted BISCPSP00001PROG in blocks 3, 4"),
         .written = "versions.mcr", .expected = [] {
             return fx::make_card(std::array{fx::SaveFile{"BISCPSP00001PROG", MINE, 1, {}, true},
                                             fx::SaveFile{"BISCPSP00001PROG", OLD_PROGRAM, 3}});
         }},
        {.name = "UndeleteOneOfSeveral", .args = {"--onto", "versions.mcr", "--remove", "BISCPSP00001PROG", "--undelete", "BISCPSP00001PROG", "out.mcr"},
         .status = 1, .err = pack_line("several deleted saves are named BISCPSP00001PROG (first blocks 1, 3): say which, as BISCPSP00001PROG@1")},
        {.name = "UndeleteBesideALiveSave", .args = {"--onto", "versions.mcr", "--undelete", "BISCPSP00001PROG", "out.mcr"},
         .status = 1, .err = pack_line("a save named BISCPSP00001PROG is live on the card: games find saves by name, so the deleted one cannot come back")},
        {.name = "UndeleteUnknown", .args = {"--onto", "mycard.mcr", "--undelete", "BISLPS-00010SAVE", "out.mcr"},
         .status = 1, .err = pack_line("no deleted save named BISLPS-00010SAVE on mycard.mcr; its deleted saves: BISLPS-00011OLD")},
        {.name = "UndeleteABlockTakenSince", .args = {"--onto", "shared.mcr", "--undelete", "BISLPS-00032C", "out.mcr"},
         .status = 1, .err = pack_line("the deleted save BISLPS-00032C cannot come back: block 12 no longer holds its chain")},
        {.name = "UndeleteChainsSharingABlock",
         .args = {"--onto", "shared.mcr", "--undelete", "BISLPS-00030A", "--undelete", "BISLPS-00031B", "out.mcr"},
         .status = 1, .err = pack_line("the deleted save BISLPS-00031B cannot come back: block 8 no longer holds its chain")},
        {.name = "UndeleteAlongAStaleLink", .args = {"--onto", "shared.mcr", "--undelete", "BISLPS-00031B", "--dry-run", "out.mcr"},
         .err = pack_line("would write a raw card image (131072 bytes) from shared.mcr; nothing written") +
                pack_line("would undelete BISLPS-00031B in blocks 9, 8")},
        {.name = "UndeleteWithoutOnto", .args = {"--undelete", "BISLPS-00011OLD", "program.bin", "out.mcr"},
         .status = 1, .err = pack_line("--undelete brings back a save of the card that --onto names") + USAGE},
        {.name = "RemoveWithoutOnto", .args = {"--remove", "BISLPS-00010SAVE", "program.bin", "out.mcr"},
         .status = 1, .err = pack_line("--remove takes a save off the card that --onto names") + USAGE},
        {.name = "DamagedCard", .args = {"--onto", "damaged.mcr", "program.bin", "out.mcr"}, .status = 1,
         .err = pack_line("damaged.mcr: its directory is damaged: a directory entry's check byte is wrong")},
        {.name = "BadBrokenFrameEntry", .args = {"--onto", "bad-broken.mcr", "program.bin", "out.mcr"}, .status = 1,
         .err = pack_line("bad-broken.mcr: its directory is damaged: a broken-frame list entry's check byte is wrong")},
        {.name = "CardThatIsNoCard", .args = {"--onto", "program.bin", "card.gme", "out.mcr"}, .status = 1,
         .err = pack_line("program.bin: not a card image")},
        {.name = "NameLiveOnTheCard", .args = {"--onto", "mycard.mcr", "clash.mcs", "out.mcr"}, .status = 1,
         .err = pack_line("a save named BISLPS-00009SAVE is already on the card")},
        {.name = "ProgramNameLiveOnTheCard", .args = {"--onto", "full.mcr", "--name", "BISCPSP00001OLDPROG", "program.bin", "out.mcr"},
         .status = 1,
         .err = pack_line("a save named BISCPSP00001OLDPROG is already on the card: add --remove BISCPSP00001OLDPROG to replace it")},
        {.name = "TwoInputsOfOneName", .args = {"--onto", "mycard.mcr", "game.mcs", "game.mcs", "out.mcr"}, .status = 1,
         .err = pack_line("two inputs give the name BISLPS-00020GAME")},
        // On a fresh card too, a name from a file is shown safe, and game saves are called saves.
        {.name = "TwoSavesOfOneNameOnAFreshCard", .args = {"odd.mcs", "odd.mcs", "out.mcr"}, .status = 1,
         .err = pack_line("two saves would be named BISLPS-00021\\x01ODD on the card")},
        {.name = "NoRoom", .args = {"--onto", "full.mcr", "program.bin", "out.mcr"}, .status = 1,
         .err = pack_line("the new saves need 1 block, and the card has 0 free: --remove NAME frees a save's blocks, "
                          "and romsift-unpack --list full.mcr lists the saves")},
        {.name = "SingleSaveShorterThanItsSize", .args = {"--onto", "mycard.mcr", "short.mcs", "out.mcr"}, .status = 1,
         .err = pack_line("short.mcs: its save's size is not its length")},
        // Every single-save form, told by content: each save under its stored name, byte for byte.
        {.name = "Header54GameSave", .args = {"--onto", "mycard.mcr", "rpg.psx", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added BASLUS-00001RPG in blocks 6 to 7"), .written = "out.mcr",
         .expected = [] { return with_save(my_card(), 0, {6, 7}, GAME_B, "BASLUS-00001RPG"); }},
        {.name = "Header54ProgramKeepsItsName", .args = {"--onto", "mycard.mcr", "mine.mcb", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added BISCPSP00077PSX in block 4"), .written = "out.mcr",
         .expected = [] { return with_save(my_card(), 0, {4}, MINE, "BISCPSP00077PSX"); }},
        {.name = "RawSaveNamedByItsFile", .args = {"--onto", "mycard.mcr", "BASLUS-00002RPG", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added BASLUS-00002RPG in block 4"), .written = "out.mcr",
         .expected = [] { return with_save(my_card(), 0, {4}, GAME_A, "BASLUS-00002RPG"); }},
        {.name = "ProgramFileNamedWithoutExtension", .args = {"--onto", "mycard.mcr", "BISCPSP00078RAW", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added BISCPSP00078RAW in block 4"), .written = "out.mcr",
         .expected = [] { return with_save(my_card(), 0, {4}, MINE, "BISCPSP00078RAW"); }},
        {.name = "Header54NotWholeBlocks", .args = {"--onto", "mycard.mcr", "cut.pda", "out.mcr"}, .status = 1,
         .err = pack_line("cut.pda: its save is not whole blocks of 8192 bytes")},
        {.name = "Header54NameUnended", .args = {"--onto", "mycard.mcr", "unended.mcx", "out.mcr"}, .status = 1,
         .err = pack_line("unended.mcx: no zero byte ends the save's name in its first 21 bytes")},
        {.name = "Header54NameEmpty", .args = {"--onto", "mycard.mcr", "noname.psx", "out.mcr"}, .status = 1,
         .err = pack_line("noname.psx: its save's name is empty")},
        {.name = "SingleSaveOfAnOddSize", .args = {"--onto", "mycard.mcr", "odd100.mcs", "out.mcr"}, .status = 1,
         .err = pack_line("odd100.mcs: its save's size is not its length")},
        // --name names the one program: a game's save beside it keeps its own name.
        {.name = "NameBesideAGameSave", .args = {"--onto", "mycard.mcr", "--name", "BISCPSP00099NEW", "program.bin", "game.mcs", "out.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("added BISCPSP00099NEW in block 4") +
                pack_line("added BISLPS-00020GAME in blocks 6 to 7"),
         .written = "out.mcr", .expected = [] {
             return with_save(with_save(my_card(), 0, {4}, MINE, "BISCPSP00099NEW"), 0, {6, 7}, GAME_B, "BISLPS-00020GAME");
         }},
        {.name = "RemoveEmptyName", .args = {"--onto", "mycard.mcr", "--remove", "", "out.mcr"}, .status = 1,
         .err = pack_line("--remove is given an empty name")},
        // The last block of the card is a save's first like any other.
        {.name = "RemoveTheSaveInBlock15", .args = {"--onto", "last.mcr", "--remove", "BISLPS-001015", "out.mcr"},
         .err = pack_line(raw_from + "last.mcr") + pack_line("marked BISLPS-001015 deleted"), .written = "out.mcr",
         .expected = [] { return with_deleted(fx::make_card(game_saves({15})), {15}); }},
        {.name = "RemoveAndAddInPlace", .args = {"--onto", "mycard.mcr", "--remove", "BISLPS-00010SAVE", "BISCPSP00042MINE.bin", "mycard.mcr"},
         .err = pack_line(raw_from + "mycard.mcr") + pack_line("marked BISLPS-00010SAVE deleted") +
                pack_line("added " + mine + " in block 4"),
         .written = "mycard.mcr", .expected = [=] { return with_save(with_deleted(my_card(), {2, 3}), 0, {4}, MINE, mine); }},
        // A .vgs (or .mem) card keeps its own header, byte for byte.
        {.name = "VgsKeepsItsHeader", .args = {"--onto", "mycard.vgs", "BISCPSP00042MINE.bin", "out.mem"},
         .err = pack_line("wrote a .vgs card image (131136 bytes) from mycard.vgs") + pack_line("added " + mine + " in block 4"),
         .written = "out.mem", .expected = [=] { return my_vgs(with_save(my_card(), 0, {4}, MINE, mine)); }},
        // Forms the command does not write.
        {.name = "FreshVgsRefused", .args = {"program.bin", "out.vgs"}, .status = 1,
         .err = pack_line("cannot write a card as .vgs: this release has no documented header of that form to make; "
                          "--onto a card of that form keeps its own; "
                          "romsift-pack writes .gme cards, and raw cards under any other name (.mcr, .mcd, .srm, ...)")},
        {.name = "MemOverARawCardRefused", .args = {"--onto", "mycard.mcr", "OUT.MEM"}, .status = 1,
         .err = pack_line("mycard.mcr is not a .vgs card: a card is written as .vgs only over one, whose header it keeps")},
        {.name = "VmpRefused", .args = {"program.bin", "out.vmp"}, .status = 1,
         .err = pack_line("cannot write a card as .vmp: it needs a signature that only the console's key makes; "
                          "romsift-pack writes .gme cards, and raw cards under any other name (.mcr, .mcd, .srm, ...)")},
        {.name = "McsRefused", .args = {"program.bin", "out.mcs"}, .status = 1,
         .err = pack_line("cannot write a card as .mcs: such a file holds one save, not a card; "
                          "romsift-pack writes .gme cards, and raw cards under any other name (.mcr, .mcd, .srm, ...)")},
        {.name = "PsvRefused", .args = {"program.bin", "out.psv"}, .status = 1,
         .err = pack_line("cannot write a card as .psv: such a file holds one save, not a card; "
                          "romsift-pack writes .gme cards, and raw cards under any other name (.mcr, .mcd, .srm, ...)")},
        // An existing OUTPUT: replaced only when nothing the user cannot make again would go.
        // A program or a single save in OUTPUT's place is an input named
        // last by mistake: --force is not offered (it still works).
        {.name = "ExistingProgramFile", .args = {"program.bin", "old.bin"}, .status = 1,
         .err = pack_line("old.bin is a PocketStation program, not a card: name the output card last")},
        {.name = "ExistingSingleSave", .args = {"program.bin", "rpg.psx"}, .status = 1,
         .err = pack_line("rpg.psx is a single save, not a card: name the output card last")},
        {.name = "ExistingCardOfGameSaves", .args = {"program.bin", "mycard.mcr"}, .status = 1,
         .err = pack_line("mycard.mcr holds 2 saves that are not programs (BISLPS-00009SAVE, BISLPS-00010SAVE): "
                          "add --onto mycard.mcr to keep them, or --force to replace it")},
        {.name = "ExistingCardOfOneGameSave", .args = {"program.bin", "one-save.mcr"}, .status = 1,
         .err = pack_line("one-save.mcr holds 1 save that is not a program (BISLPS-00009SAVE): "
                          "add --onto one-save.mcr to keep it, or --force to replace it")},
        // The same run again: every save of the card it would replace is on the new one.
        {.name = "SameRunAgain", .args = {"--onto", "mycard.mcr", "mycard.mcr"},
         .err = pack_line(raw_from + "mycard.mcr"), .written = "mycard.mcr", .expected = [] { return my_card(); }},
    };
}

INSTANTIATE_TEST_SUITE_P(Onto, OntoCommand, testing::ValuesIn(onto_cases()),
                         [](const testing::TestParamInfo<OntoCase>& row) { return std::string(row.param.name); });

// ---- A blank card ----

// A freshly formatted card, as the format lays one out: "MC" and its check
// byte (0x0E); every entry free (0xA0, no next block); no broken frame;
// the replacement and unused frames erased; frame 63 a copy of frame 0;
// every save block zero. In a .gme: the header's text, its format bytes,
// and its copies of each frame's state and next bytes.
Bytes formatted_card(bool gme)
{
    Bytes card(fx::CARD_SIZE, 0);
    card[0] = 'M';
    card[1] = 'C';
    card[127] = 0x0E;
    for (std::size_t frame = 1; frame < 16; ++frame) {
        card[frame * fx::FRAME_SIZE] = 0xA0;
        card[frame * fx::FRAME_SIZE + 8] = 0xFF;
        card[frame * fx::FRAME_SIZE + 9] = 0xFF;
        fx::seal_frame(card, frame * fx::FRAME_SIZE);
    }
    for (std::size_t frame = 16; frame < 36; ++frame) {
        std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(frame * fx::FRAME_SIZE), 4, 0xFF);
        fx::seal_frame(card, frame * fx::FRAME_SIZE);
    }
    std::fill(card.begin() + 36 * fx::FRAME_SIZE, card.begin() + 63 * fx::FRAME_SIZE, 0xFF);
    std::copy_n(card.begin(), fx::FRAME_SIZE, card.begin() + 63 * fx::FRAME_SIZE);
    if (!gme) {
        return card;
    }
    Bytes image(fx::GME_HEADER_SIZE, 0);
    const std::string text = "123-456-STD";
    std::copy(text.begin(), text.end(), image.begin());
    image[0x12] = 1;
    image[0x14] = 1;
    image[0x15] = 'M';
    for (std::size_t frame = 1; frame < 16; ++frame) {
        image[0x15 + frame] = 0xA0;
        image[0x25 + frame] = 0xFF;
    }
    image.insert(image.end(), card.begin(), card.end());
    return image;
}

struct BlankCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string written{}; // the one file written, a blank card of its form
};

// --blank: a formatted card with no saves, in OUTPUT's form; an existing
// OUTPUT replaced only where it is empty or a card with no live save (its
// programs too would be gone); what would give it a save refused.
TEST(PackBlank, WritesAFormattedCardWithNoSaves)
{
    const std::vector<BlankCase> cases = {
        {"Raw", {"--blank", "blank.mcr"}, 0, pack_line("wrote a blank raw card image (131072 bytes)"), "blank.mcr"},
        {"Gme", {"--blank", "blank.gme"}, 0, pack_line("wrote a blank .gme card image (134976 bytes)"), "blank.gme"},
        {"DryRun", {"--blank", "--dry-run", "blank.mcr"}, 0,
         pack_line("would write a blank raw card image (131072 bytes); nothing written")},
        {"OverAnEmptyFile", {"--blank", "empty.mcr"}, 0, pack_line("wrote a blank raw card image (131072 bytes)"), "empty.mcr"},
        {"OverACardOfDeletedSaves", {"--blank", "deleted.mcr"}, 0, pack_line("wrote a blank raw card image (131072 bytes)"),
         "deleted.mcr"},
        {"OverACardOfPrograms", {"--blank", "programs.mcr"}, 1,
         pack_line("programs.mcr holds 1 save (BISCPSP00007OTHER): add --force to replace it with a blank card")},
        {"OverACardOfProgramsForced", {"--blank", "--force", "programs.mcr"}, 0,
         pack_line("wrote a blank raw card image (131072 bytes)"), "programs.mcr"},
        {"OverAFileThatIsNoCard", {"--blank", "old.gme"}, 1,
         pack_line("old.gme is not a card image: add --force to replace it with a blank card")},
        {"WithAnInput", {"--blank", "program.bin", "out.mcr"}, 1, pack_line("--blank writes a card with no saves: it takes no inputs")},
        {"WithOnto", {"--blank", "--onto", "games.mcr", "out.mcr"}, 1, pack_line("--blank writes a card with no saves: it takes no --onto")},
        {"WithName", {"--blank", "--name", "BISCPSP00001", "out.mcr"}, 1,
         pack_line("--blank writes a card with no saves: it takes no --name")},
        {"WithoutOutput", {"--blank"}, 1, pack_line("no OUTPUT given: name the card to write") + USAGE},
    };
    for (const BlankCase& blank_case : cases) {
        SCOPED_TRACE(blank_case.name);
        const TempDir temp(std::string("pack-blank-") + blank_case.name);
        const fs::path work = temp.path() / "work";
        fs::create_directory(work);
        lay_out_working_folder(work);
        write_file(work / "deleted.mcr", fx::make_card(std::array{fx::SaveFile{"BISLPS-00009SAVE", fx::Bytes(fx::BLOCK_SIZE, 0x42), 1, {}, true}}));
        std::map<std::string, Bytes> want = snapshot(work);
        const Outcome run = run_in(work, temp.path(), blank_case.args);
        EXPECT_EQ(run.status, blank_case.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, console(blank_case.err));
        if (!blank_case.written.empty()) {
            want[blank_case.written] = formatted_card(blank_case.written.ends_with(".gme"));
        }
        EXPECT_EQ(snapshot(work), want) << "files in the working folder differ";
    }
}

// --help and --version answer on standard output, whatever follows them.
TEST(PackConventions, HelpAndVersionAnswerOnStandardOutput)
{
    const TempDir temp("pack-cli-help");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"--help", "x"}, {"x", "--help"}, {"--version"}, {"a", "b", "--version"}}) {
        const Outcome run = run_in(temp.path(), temp.path(), args);
        const bool asks_help = std::find(args.begin(), args.end(), "--help") != args.end();
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_EQ(run.err, "") << args[0];
        if (asks_help) {
            EXPECT_EQ(run.out.rfind(console(USAGE), 0), 0U) << run.out;
            EXPECT_NE(run.out.find("--name NAME"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, console("romsift-pack " ROMSIFT_VERSION "\n"));
        }
    }
}

// A full disk, on a 64 KiB file system of the test's own (a mount namespace
// as root): the existing output keeps its bytes and nothing else is left.
TEST(DevicesSmallDisk, AFullDiskLeavesTheOutputAsItWas)
{
    if (geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0) { // NOLINT(cert-env33-c)
        if (std::getenv("CI") != nullptr) {
            FAIL() << "CI is set, and this test needs root and unshare(1) to mount a small file system";
        }
        GTEST_SKIP() << "needs root and unshare(1) to mount a small file system";
    }
    const TempDir temp("pack-cli-full-disk");
    const fs::path small = temp.path() / "small";
    fs::create_directory(small);
    write_file(temp.path() / "card.gme", fx::realistic_gme());
    const std::string inside = "mount -t tmpfs -o size=64k tmpfs " + shell_quote(small.string()) + " && cd " +
                               shell_quote(small.string()) + " && printf old >out.mcr && " + run_binary() + " --force ../card.gme out.mcr 2>../err;" +
                               " echo $? >../status; ls -A >../listing; cat out.mcr >../after";
    const int wait_status = std::system(("unshare -m sh -c " + shell_quote(inside)).c_str()); // NOLINT(cert-env33-c)
    ASSERT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0);
    EXPECT_EQ(read_text(temp.path() / "status"), "1\n");
    EXPECT_EQ(read_text(temp.path() / "err"), "romsift-pack: out.mcr: No space left on device\n");
    EXPECT_EQ(read_text(temp.path() / "listing"), "out.mcr\n");
    EXPECT_EQ(read_text(temp.path() / "after"), "old");
}

// --remove takes a name byte for byte, bytes beyond ASCII too (a game's
// Japanese name, as a card stores it).
TEST(DevicesPackConventions, RemovesASaveNamedBeyondAscii)
{
    const TempDir temp("pack-cli-remove-beyond-ascii");
    const fs::path& work = temp.path();
    const std::string name = "BISLPS-00031\xE9\xFF";
    write_file(work / "card.mcr", fx::make_card(std::array{fx::SaveFile{name, GAME_A, 1}}));
    const Outcome run = run_in(work, work, {"--onto", "card.mcr", "--remove", name, "out.mcr"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Bytes out = read_file(work / "out.mcr");
    ASSERT_EQ(out.size(), fx::CARD_SIZE);
    EXPECT_EQ(out[fx::FRAME_SIZE], 0xA1);
}

// An existing output its user cannot read: what it holds cannot be told,
// so it is kept unless --force.
TEST(DevicesPackConventions, AnUnreadableOutputIsKeptWithoutForce)
{
    if (!writer_rows::can_run(writer_rows::Needs::root)) {
        GTEST_SKIP();
    }
    const TempDir temp("pack-cli-unreadable");
    const fs::path& work = temp.path();
    write_file(work / "program.bin", fx::bare_program());
    write_file(work / "out.mcr", Bytes{'o', 'l', 'd'});
    ASSERT_EQ(writer_rows::shell(work, "chmod o+rx . && chown nobody:nogroup out.mcr && chmod 200 out.mcr"), 0);
    const std::string pack = writer_rows::AS_NOBODY + run_binary();
    EXPECT_EQ(writer_rows::status_of(writer_rows::shell(work, pack + " program.bin out.mcr 2>err.log")), 1);
    EXPECT_EQ(read_text(work / "err.log"),
              "romsift-pack: out.mcr: Permission denied: cannot tell what it holds; add --force to replace it\n");
    EXPECT_EQ(read_text(work / "out.mcr"), "old");
    EXPECT_EQ(writer_rows::status_of(writer_rows::shell(work, pack + " --force program.bin out.mcr 2>err.log")), 0);
    EXPECT_EQ(fs::file_size(work / "out.mcr"), fx::CARD_SIZE);
}

// The concurrency rows' folder: shared.mcr, a card of one game's save in
// block 1, and alice.mcs, a save of two blocks to add to it. Returns the card.
Bytes lay_out_shared_card(const fs::path& work)
{
    Bytes card = fx::make_card(std::array{fx::SaveFile{"BISLPS-00009SAVE", GAME_A, 1}});
    write_file(work / "shared.mcr", card);
    write_file(work / "alice.mcs", fx::make_single_save("BISLPS-00030ALICE", GAME_B));
    return card;
}

// Two runs on one card, OUTPUT being CARD: the second waits for the first,
// which is still reading its input from a FIFO, says so after a second,
// and then adds its save to the card as the first left it. Neither save is
// lost.
TEST(DevicesPackConcurrency, TwoRunsOnOneCardTakeTurns)
{
    const TempDir temp("pack-cli-turns");
    const fs::path& work = temp.path();
    Bytes both = lay_out_shared_card(work);
    write_file(work / "bob.mcs", fx::make_single_save("BISLPS-00031BOB", GAME_A));
    const std::string pack = run_binary() + " --onto shared.mcr ";
    // Opening the FIFO for writing returns once the first run holds the
    // lock and has read the card: the second then starts (without the
    // FIFO, which would never end while it held it open), and the first is
    // fed only once the second says that it waits.
    const std::string script = "mkfifo feed; (" + pack + "feed shared.mcr 2>alice.log; echo $? >>alice.log) & exec 3>feed; " +
                               "(" + pack + "bob.mcs shared.mcr 2>bob.log; echo $? >>bob.log) 3>&- & " +
                               "until grep -q waiting bob.log 2>/dev/null; do sleep 0.1; done; " +
                               "cat alice.mcs >&3; exec 3>&-; wait";
    ASSERT_EQ(writer_rows::status_of(writer_rows::shell(work, script)), 0);
    EXPECT_EQ(read_text(work / "alice.log"), pack_line("wrote a raw card image (131072 bytes) from shared.mcr") +
                                                 pack_line("added BISLPS-00030ALICE in blocks 2 to 3") + "0\n");
    EXPECT_EQ(read_text(work / "bob.log"), pack_line("waiting for another run on shared.mcr") +
                                               pack_line("wrote a raw card image (131072 bytes) from shared.mcr") +
                                               pack_line("added BISLPS-00031BOB in block 4") + "0\n");
    both = with_save(both, 0, {2, 3}, GAME_B, "BISLPS-00030ALICE");
    EXPECT_EQ(read_file(work / "shared.mcr"), with_save(both, 0, {4}, GAME_A, "BISLPS-00031BOB"));
}

// Another run holds the card's lock (here a program that locks it as a run
// does, and lets go when told): a run that only reads the card goes on
// (the lock keeps no reader out); one that writes it waits, says so after a
// second, and once the lock is free adds its save. On Windows too, under
// Wine.
TEST(PackConcurrency, ARunWaitsWhileAnotherHoldsTheCard)
{
    const TempDir temp("pack-cli-lock-held");
    const fs::path& work = temp.path();
    const Bytes card = lay_out_shared_card(work);
    const fs::path holder = fs::path(binary).parent_path() / (target_windows ? "hold_card_lock.exe" : "hold_card_lock");
    const auto wait_for = [](const std::string& word, const std::string& log) {
        return "for i in $(seq 600); do grep -q " + word + " " + log + " 2>/dev/null && break; sleep 0.05; done; ";
    };
    const std::string script = "true; " + runner + " " + shell_quote(holder.string()) + " shared.mcr release >held.log 2>&1 & " +
                               wait_for("locked", "held.log") + run_binary() +
                               " --dry-run --onto shared.mcr alice.mcs copy.mcr 2>reader.log; echo $? >>reader.log; (" + run_binary() +
                               " --onto shared.mcr alice.mcs shared.mcr 2>alice.log; echo $? >>alice.log) & " +
                               wait_for("waiting", "alice.log") + ": >release; wait";
    ASSERT_EQ(writer_rows::status_of(writer_rows::shell(work, script)), 0);
    EXPECT_EQ(read_text(work / "held.log"), console("locked\n"));
    EXPECT_EQ(read_text(work / "reader.log"), console(pack_line("would write a raw card image (131072 bytes) from shared.mcr; "
                                                                "nothing written") +
                                                      pack_line("would add BISLPS-00030ALICE in blocks 2 to 3")) + "0\n");
    EXPECT_EQ(read_text(work / "alice.log"), console(pack_line("waiting for another run on shared.mcr") +
                                                         pack_line("wrote a raw card image (131072 bytes) from shared.mcr") +
                                                         pack_line("added BISLPS-00030ALICE in blocks 2 to 3")) + "0\n");
    EXPECT_EQ(read_file(work / "shared.mcr"), with_save(card, 0, {2, 3}, GAME_B, "BISLPS-00030ALICE"));
}

// Another program, which takes no lock, changes the card while a run reads
// its input: the run refuses to replace it, and the change stays.
TEST(DevicesPackConcurrency, ACardChangedMeanwhileIsNotReplaced)
{
    const TempDir temp("pack-cli-changed");
    const fs::path& work = temp.path();
    const Bytes card = lay_out_shared_card(work);
    const std::string script = "mkfifo feed; (" + run_binary() + " --onto shared.mcr feed shared.mcr 2>alice.log; "
                               "echo $? >>alice.log) & exec 3>feed; printf X | dd of=shared.mcr bs=1 seek=20000 "
                               "conv=notrunc 2>/dev/null; cat alice.mcs >&3; exec 3>&-; wait";
    ASSERT_EQ(writer_rows::status_of(writer_rows::shell(work, script)), 0);
    EXPECT_EQ(read_text(work / "alice.log"),
              pack_line("shared.mcr changed while romsift-pack ran: nothing written; run it again") + "1\n");
    Bytes changed = card;
    changed[20'000] = 'X';
    EXPECT_EQ(read_file(work / "shared.mcr"), changed);
}

// Standard error a pipe whose reader has gone: the card, once written,
// stays written, and the status is the run's, not SIGPIPE's.
TEST(DevicesPackConventions, AReaderGoneFromStandardErrorUndoesNothing)
{
    const TempDir temp("pack-cli-broken-pipe");
    const fs::path& work = temp.path();
    write_file(work / "program.bin", fx::bare_program());
    const std::string script = "(sleep 0.3; " + run_binary() + " program.bin out.mcr 2>&3; echo $? >status) 3>&1 | true";
    EXPECT_EQ(writer_rows::shell(work, script), 0);
    EXPECT_EQ(read_text(work / "status"), "0\n");
    EXPECT_EQ(fs::file_size(work / "out.mcr"), fx::CARD_SIZE);
}

// --help and --version on a standard output that cannot be written: a
// failure, said on standard error.
TEST(DevicesPackConventions, StandardOutputOnAFullDevice)
{
    const TempDir temp("pack-cli-stdout");
    for (const char* option : {"--help", "--version"}) {
        EXPECT_EQ(writer_rows::status_of(writer_rows::shell(temp.path(), run_binary() + " " + option + " >/dev/full 2>err.log")), 1);
        EXPECT_EQ(read_text(temp.path() / "err.log"), "romsift-pack: standard output: No space left on device\n");
    }
}

// The output writer's rows (writer_rows.h).
INSTANTIATE_TEST_SUITE_P(Writer, OutputWriter, testing::ValuesIn(writer_rows::rows_anywhere()), writer_rows::row_name);
INSTANTIATE_TEST_SUITE_P(DevicesWriter, OutputWriter, testing::ValuesIn(writer_rows::rows_on_linux()), writer_rows::row_name);

} // namespace

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv); // takes out its own arguments
    if (!command_runner::take_arguments(argc, argv, "romsift_pack_cli_tests")) {
        return 2;
    }
    writer_rows::command = {.input_name = "card.gme", .input = fx::realistic_gme(), .options = " --force", .failure_status = 1,
                            .write_failure = [](const std::string& output, const std::string& why) {
                                return "romsift-pack: " + output + ": " + why + "\n";
                            }};
    return RUN_ALL_TESTS();
}
