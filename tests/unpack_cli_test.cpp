// romsift-unpack as a user runs it: every failure's one message and status
// with nothing written, and every folder of .bin files it writes, checked
// against what the fixtures know (each program's bytes through its last
// non-zero byte, zero-padded to 16). See command_runner.h for how the
// binary is run.
#include "command_runner.h"
#include "sample_cards.h"
#include "temp_dir.h"
#include "writer_rows.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace command_runner;
using writer_rows::OutputWriter;

const std::string USAGE = "usage: romsift-unpack [--mcs] INPUT [FOLDER] | --list INPUT\n";

std::string failure(const std::string& message)
{
    return "romsift-unpack: " + message + "\n";
}

// Programs as the fixtures make them, and the names their cards give them.
const Bytes ALPHA = fx::alpha_program(); // 1 block
const Bytes BETA = fx::beta_program();   // 2 blocks
const Bytes SAVE = fx::make_plain_save("ORDINARY", 6'000, 3);

// A program's .bin alone: through its last non-zero byte, zero-padded to 16.
Bytes alone(const Bytes& program)
{
    const auto last = std::find_if(program.rbegin(), program.rend(), [](std::uint8_t byte) { return byte != 0; });
    Bytes bin(program.begin(), last.base());
    bin.resize((bin.size() + 15) / 16 * 16);
    return bin;
}

void lay_out_working_folder(const fs::path& work)
{
    // Beta split around an ordinary save, alpha after it.
    write_file(work / "two.gme", fx::make_gme(fx::make_card(std::array{
                                     fx::SaveFile{"BISCPSP00002BETA", BETA, 1, {1, 3}},
                                     fx::SaveFile{"BISLPS-00009SAVE", SAVE, 2},
                                     fx::SaveFile{"BISCPS-00001ALPHA", ALPHA, 4}})));
    // Names that would reach outside the folder, or name one file twice.
    write_file(work / "escape.mcr", fx::make_card(std::array{
                                        fx::SaveFile{"../../P/x", ALPHA, 1},
                                        fx::SaveFile{"ESCAPEP:X", BETA, 2},
                                        fx::SaveFile{"ESCAPEP/X", fx::make_pocketstation_file("GAMMA", 100, 4), 4}}));
    write_file(work / "-", fx::make_card(std::array{fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1}}));
    write_file(work / "メモリーカード.gme", fx::make_card(std::array{fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1}}));
    write_file(work / "nomcx.gme", fx::gme_without_program());
    write_file(work / "big.bin", fx::make_pocketstation_file("BIG", 15 * fx::BLOCK_SIZE, 3)); // 16 blocks
    write_file(work / "a-file", Bytes{'f'});
    // Alpha padded with zeros to 120 KiB: measured as romsift cuts it.
    Bytes padded = ALPHA;
    padded.resize(std::size_t{120} * 1024, 0);
    write_file(work / "padded.bin", padded);
    write_file(work / "header-only.bin", fx::header_only_program());
    // A card of game saves, one holding an identifier in its data.
    Bytes save = SAVE;
    std::copy_n("MCX0", 4, save.begin() + 0x1234);
    write_file(work / "games.mcr", fx::make_card(std::array{fx::SaveFile{"BISLPS-00009SAVE", save, 1}}));
    fs::create_directory(work / "full");
    write_file(work / "full" / "BISCPSP00001ALPHA.bin", Bytes{'o', 'l', 'd'});
    write_file(work / "small-first.mcr", fx::make_card(std::array{fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1},
                                                                  fx::SaveFile{"BISCPSP00002BETA", BETA, 2}}));
    fs::create_directory(work / "same");
    write_file(work / "same" / "BISCPSP00001ALPHA.bin", alone(ALPHA));
    // Single saves: a program whose stored name has no "P", and one whose
    // entry says one block more than the file holds.
    write_file(work / "alpha.mcs", fx::make_single_save("BISCPS-00001ALPHA", ALPHA));
    // Made by copying, not by shrinking a vector: GCC 12 with ASan warns falsely of a shrink.
    const Bytes whole_save = fx::make_single_save("BISCPSP00002BETA", BETA);
    write_file(work / "short.mcs", Bytes(whole_save.begin(), whole_save.end() - fx::BLOCK_SIZE));
    // A live program and a deleted one: only the live one is the card's.
    write_file(work / "live-and-deleted.mcr", fx::make_card(std::array{fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1},
                                                                       fx::SaveFile{"BISCPSP00002BETA", BETA, 2, {}, true}}));
    // Alpha in the 54-byte header form: it keeps its stored name.
    write_file(work / "alpha.psx", fx::make_header54_save("BISCPSP00003PSX", "ALPHA", ALPHA));
}

struct Written {
    std::string file; // below the working folder
    Bytes bytes;
    std::string line; // standard output's line for it
};

struct UnpackCase {
    const char* name;
    std::vector<std::string> args;
    std::string err{};
    int status = 1;
    std::vector<Written> written{};
    bool makes_folder = false; // the run makes args[1]
    std::vector<std::string> made{}; // the folders the run makes, with the parents of args[1]
};

std::ostream& operator<<(std::ostream& out, const UnpackCase& unpack_case)
{
    return out << unpack_case.name;
}

class UnpackCommand : public testing::TestWithParam<UnpackCase> {};

TEST_P(UnpackCommand, PrintsExitsAndWritesFilesAsDocumented)
{
    const UnpackCase& unpack_case = GetParam();
    const TempDir temp(std::string("unpack-cli-") + unpack_case.name);
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    lay_out_working_folder(work);
    std::map<std::string, Bytes> want = snapshot(work);

    const Outcome run = run_in(work, temp.path(), unpack_case.args);
    ASSERT_NE(run.status, -1);
    EXPECT_EQ(run.status, unpack_case.status);
    EXPECT_EQ(run.err, console(unpack_case.err));
    std::string out;
    if (unpack_case.makes_folder) {
        want[unpack_case.args[1]] = Bytes{'/'};
    }
    for (const std::string& folder : unpack_case.made) {
        want[folder] = Bytes{'/'};
    }
    for (const Written& written : unpack_case.written) {
        want[written.file] = written.bytes;
        out += written.line + "\n";
    }
    EXPECT_EQ(run.out, console(out));
    EXPECT_EQ(snapshot(work), want) << "files in the working folder differ";
}

std::string line(const std::string& file, std::size_t size, const std::string& blocks)
{
    return file + ": " + std::to_string(size) + " bytes, " + blocks;
}

std::vector<UnpackCase> unpack_cases()
{
    const Bytes alpha = alone(ALPHA);
    const Bytes beta = alone(BETA);
    const Bytes gamma = alone(fx::make_pocketstation_file("GAMMA", 100, 4));
    // Default names, pinned: a name must not change from one version to the
    // next. Each is of the program's .bin, whatever zeros follow it.
    const std::string alpha_default = "BISCPSP96737";
    const Bytes header = fx::header_only_program();
    const std::string header_default = "BISCPSP39075";
    return {
        // Arguments.
        {.name = "NoArguments", .args = {}, .err = USAGE},
        {.name = "ThreePaths", .args = {"two.gme", "out", "x"}, .err = USAGE},
        {.name = "UnknownOption", .args = {"-x", "two.gme"}, .err = failure("unknown option -x") + USAGE},
        {.name = "NameIsNoOptionHere", .args = {"--name", "BISCPSP00001", "two.gme"},
         .err = failure("unknown option --name") + USAGE},
        {.name = "UnknownOptionAfterThePaths", .args = {"two.gme", "out", "--frobnicate"},
         .err = failure("unknown option --frobnicate") + USAGE},
        // Inputs.
        {.name = "MissingInput", .args = {"missing.gme", "out"},
         .err = failure("missing.gme: " + reason("No such file or directory", "File not found"))},
        {.name = "NoProgram", .args = {"nomcx.gme", "out"}, .err = failure("no PocketStation program in the input file")},
        {.name = "CardOfGameSavesWithAnIdentifierInTheirData", .args = {"games.mcr", "out"},
         .err = failure("no PocketStation program in the input file")},
        {.name = "ProgramTooLarge", .args = {"big.bin", "out"},
         .err = failure("the program takes more than the 15 blocks a card holds")},
        // Folders.
        {.name = "FolderIsAFile", .args = {"two.gme", "a-file"},
         .err = failure("a-file: " + reason("Not a directory", "Directory name invalid"))},
        {.name = "FolderBelowAFile", .args = {"two.gme", "a-file/a/b"},
         .err = failure("a-file/a/b: " + reason("Not a directory", "Directory name invalid"))},
        // An existing file: nothing at all is written.
        {.name = "AFileExists", .args = {"two.gme", "full"},
         .err = failure("BISCPSP00001ALPHA.bin is already in the folder: nothing written")},
        // Programs written.
        {.name = "EveryProgramOfACard", .args = {"two.gme", "out"}, .status = 0,
         .written = {{"out/BISCPSP00002BETA.bin", beta, line("BISCPSP00002BETA.bin", beta.size(), "from blocks 1, 3 of the card")},
                     {"out/BISCPSP00001ALPHA.bin", alpha, line("BISCPSP00001ALPHA.bin", alpha.size(), "from block 4 of the card")}},
         .makes_folder = true},
        {.name = "IntoTheCurrentFolder", .args = {"--", "two.gme"}, .status = 0,
         .written = {{"BISCPSP00002BETA.bin", beta, line("BISCPSP00002BETA.bin", beta.size(), "from blocks 1, 3 of the card")},
                     {"BISCPSP00001ALPHA.bin", alpha, line("BISCPSP00001ALPHA.bin", alpha.size(), "from block 4 of the card")}}},
        {.name = "NamesKeptInsideTheFolder", .args = {"escape.mcr", "out"}, .status = 0,
         .written = {{"out/_._.._P_x.bin", alpha, line("_._.._P_x.bin", alpha.size(), "from block 1 of the card")},
                     {"out/ESCAPEP_X.bin", beta, line("ESCAPEP_X.bin", beta.size(), "from blocks 2, 3 of the card")},
                     {"out/ESCAPEP_X-2.bin", gamma, line("ESCAPEP_X-2.bin", gamma.size(), "from block 4 of the card")}},
         .makes_folder = true},
        // Names beyond ASCII, for the input and the folder (UTF-16 on Windows).
        {.name = "JapaneseNames", .args = {"メモリーカード.gme", "出力🎮"}, .status = 0,
         .written = {{"出力🎮/BISCPSP00001ALPHA.bin", alpha, line("BISCPSP00001ALPHA.bin", alpha.size(), "from block 1 of the card")}},
         .makes_folder = true},
        // The folder made with its parents, as mkdir -p makes it.
        {.name = "FolderInMissingFolders", .args = {"two.gme", "missing/parent/out"}, .status = 0,
         .written = {{"missing/parent/out/BISCPSP00002BETA.bin", beta,
                      line("BISCPSP00002BETA.bin", beta.size(), "from blocks 1, 3 of the card")},
                     {"missing/parent/out/BISCPSP00001ALPHA.bin", alpha,
                      line("BISCPSP00001ALPHA.bin", alpha.size(), "from block 4 of the card")}},
         .made = {"missing", "missing/parent", "missing/parent/out"}},
        // A file that holds what the run would write counts as written.
        {.name = "AFileWithTheSameBytes", .args = {"two.gme", "same"}, .status = 0,
         .written = {{"same/BISCPSP00002BETA.bin", beta, line("BISCPSP00002BETA.bin", beta.size(), "from blocks 1, 3 of the card")},
                     {"same/BISCPSP00001ALPHA.bin", alpha, line("BISCPSP00001ALPHA.bin", alpha.size(), "from block 4 of the card")}}},
        // A program file is measured as romsift cuts it, zeros after it aside.
        {.name = "ProgramPaddedWithZeros", .args = {"padded.bin", "out"}, .status = 0,
         .written = {{"out/" + alpha_default + ".bin", alpha, line(alpha_default + ".bin", alpha.size(), "1 block on a card")}},
         .makes_folder = true},
        // Written, and each failed check said.
        {.name = "HeaderThatFailsItsChecks", .args = {"header-only.bin", "out"},
         .err = "romsift-unpack: warning: " + header_default + ": its icon flag is not 0x11 to 0x13: the PlayStation takes the save for a damaged one\n"
                "romsift-unpack: warning: " + header_default + ": its header lists no icon for the PocketStation's menu\n"
                "romsift-unpack: warning: " + header_default + ": its entry point is not in its code: it cannot run\n",
         .status = 0,
         .written = {{"out/" + header_default + ".bin", header, line(header_default + ".bin", 96, "1 block on a card")}},
         .makes_folder = true},
        // A single save's program keeps its stored name, byte for byte, as
        // romsift-pack puts it on a card; a damaged one is refused, as
        // romsift-pack refuses it, not cut by the rule.
        {.name = "SingleSaveKeepsItsName", .args = {"alpha.mcs", "out"}, .status = 0,
         .written = {{"out/BISCPS-00001ALPHA.bin", alpha, line("BISCPS-00001ALPHA.bin", alpha.size(), "1 block on a card")}},
         .makes_folder = true},
        {.name = "Header54SaveKeepsItsName", .args = {"alpha.psx", "out"}, .status = 0,
         .written = {{"out/BISCPSP00003PSX.bin", alpha, line("BISCPSP00003PSX.bin", alpha.size(), "1 block on a card")}},
         .makes_folder = true},
        {.name = "DeletedProgramBesideALiveOne", .args = {"live-and-deleted.mcr", "out"}, .status = 0,
         .written = {{"out/BISCPSP00001ALPHA.bin", alpha, line("BISCPSP00001ALPHA.bin", alpha.size(), "from block 1 of the card")}},
         .makes_folder = true},
        {.name = "SingleSaveShorterThanItsSize", .args = {"short.mcs", "out"},
         .err = failure("short.mcs: its save's size is not its length")},
        {.name = "HyphenAloneIsAPath", .args = {"-", "out"}, .status = 0,
         .written = {{"out/BISCPSP00001ALPHA.bin", alpha, line("BISCPSP00001ALPHA.bin", alpha.size(), "from block 1 of the card")}},
         .makes_folder = true},
    };
}

INSTANTIATE_TEST_SUITE_P(Runs, UnpackCommand, testing::ValuesIn(unpack_cases()),
                         [](const testing::TestParamInfo<UnpackCase>& row) { return std::string(row.param.name); });

// --help and --version answer on standard output, whatever follows them.
TEST(UnpackConventions, HelpAndVersionAnswerOnStandardOutput)
{
    const TempDir temp("unpack-cli-help");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"--help", "x", "y", "z"},
                                                 {"x", "--help"}, {"--version"}, {"card.gme", "--version"}}) {
        const Outcome run = run_in(temp.path(), temp.path(), args);
        const bool asks_help = std::find(args.begin(), args.end(), "--help") != args.end();
        EXPECT_EQ(run.status, 0) << args[0];
        EXPECT_EQ(run.err, "") << args[0];
        if (asks_help) {
            EXPECT_EQ(run.out.rfind(console(USAGE), 0), 0U) << run.out;
            EXPECT_NE(run.out.find("FOLDER/NAME.bin"), std::string::npos) << run.out;
        } else {
            EXPECT_EQ(run.out, console("romsift-unpack " ROMSIFT_VERSION "\n"));
        }
    }
}

// ---- The output writer: a whole file or none for each program ----

// romsift-unpack never replaces a file: the rows of the commands that do
// are not its own.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(OutputWriter);

// Two programs whose .bin files take one page and three, into an 8 KiB file
// system of the test's own: the first is written whole, the second finds
// the disk full, and the run takes the first back, leaving the folder as
// it was. With room made, the same command then writes both.
TEST(DevicesUnpackWriter, AFullDiskLeavesTheFolderAsItWasAndARerunCompletes)
{
    if (!writer_rows::can_run(writer_rows::Needs::root)) {
        GTEST_SKIP();
    }
    const TempDir temp("unpack-cli-full-disk");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    fs::create_directory(work / "small");
    const std::string unpack = run_binary() + " small-first.mcr small/cards";
    const std::string script = "mount -t tmpfs -o size=8k tmpfs small && " + unpack +
                               " >out.log 2>err.log; echo $? >status; ls -A small >listing; "
                               "mount -o remount,size=64k small && " + unpack + " >out2.log 2>err2.log; echo $? >>status; "
                               "ls -A small/cards >>listing; cat small/cards/BISCPSP00001ALPHA.bin >alpha; "
                               "cat small/cards/BISCPSP00002BETA.bin >beta";
    EXPECT_EQ(writer_rows::shell(work, "unshare -m sh -c " + shell_quote(script)), 0);
    EXPECT_EQ(read_text(work / "status"), "1\n0\n");
    EXPECT_EQ(read_text(work / "err.log"), "romsift-unpack: small/cards/BISCPSP00002BETA.bin: No space left on device\n");
    // The report of the file that was written stays said, and its taking back is said after it.
    EXPECT_EQ(read_text(work / "out.log"), "BISCPSP00001ALPHA.bin: " + std::to_string(alone(ALPHA).size()) +
                                                " bytes, from block 1 of the card\n"
                                                "BISCPSP00001ALPHA.bin: taken back\n");
    EXPECT_EQ(read_text(work / "listing"), "BISCPSP00001ALPHA.bin\nBISCPSP00002BETA.bin\n");
    EXPECT_EQ(read_text(work / "err2.log"), "");
    EXPECT_EQ(read_file(work / "alpha"), alone(ALPHA));
    EXPECT_EQ(read_file(work / "beta"), alone(BETA));
}

// A file in the way is judged only where it is a regular file: one that
// cannot be read is refused with the reason, and a FIFO is never opened
// (a run would wait on it for ever). Nothing is written either way.
TEST(DevicesUnpackWriter, AFileInTheWayIsReadOnlyWhereItIsARegularFile)
{
    if (!writer_rows::can_run(writer_rows::Needs::root)) {
        GTEST_SKIP();
    }
    const TempDir temp("unpack-cli-in-the-way");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    fs::permissions(work, fs::perms::all);
    fs::create_directory(work / "locked");
    write_file(work / "locked" / "BISCPSP00001ALPHA.bin", Bytes{'x'});
    fs::permissions(work / "locked" / "BISCPSP00001ALPHA.bin", fs::perms::none);
    fs::create_directory(work / "fifo");
    ASSERT_EQ(mkfifo((work / "fifo" / "BISCPSP00001ALPHA.bin").c_str(), 0666), 0);
    const std::string script = writer_rows::AS_NOBODY + run_binary() + " small-first.mcr locked >locked.out 2>locked.err; "
                               "echo $? >status; timeout 10 " + run_binary() + " small-first.mcr fifo >fifo.out 2>fifo.err; "
                               "echo $? >>status";
    EXPECT_EQ(writer_rows::shell(work, script), 0);
    EXPECT_EQ(read_text(work / "status"), "1\n1\n");
    EXPECT_EQ(read_text(work / "locked.err"), "romsift-unpack: locked/BISCPSP00001ALPHA.bin: Permission denied\n");
    EXPECT_EQ(read_text(work / "fifo.err"), "romsift-unpack: BISCPSP00001ALPHA.bin is already in the folder: nothing written\n");
    EXPECT_EQ(read_text(work / "locked.out") + read_text(work / "fifo.out"), "");
    EXPECT_EQ(fs::directory_entry(work / "locked" / "BISCPSP00002BETA.bin").exists(), false);
    EXPECT_EQ(fs::directory_entry(work / "fifo" / "BISCPSP00002BETA.bin").exists(), false);
}

// FOLDER reached through a link that another user planted in a sticky
// folder everyone may write: not followed (it could aim root's run at any
// folder), as the outputs' links are not; root's own link there is.
TEST(DevicesUnpackWriter, AFolderLinkPlantedInAStickyFolder)
{
    if (!writer_rows::can_run(writer_rows::Needs::root)) {
        GTEST_SKIP();
    }
    const TempDir temp("unpack-cli-planted-folder");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    fs::create_directory(work / "shared");
    fs::create_directory(work / "secret");
    fs::create_directory_symlink("../secret", work / "shared" / "progs");
    fs::create_directory_symlink("../secret", work / "shared" / "mine");
    ASSERT_EQ(writer_rows::shell(work, "chmod 1777 shared && chmod 700 secret && chown -h nobody:nogroup shared/progs"), 0);
    const std::string script = run_binary() + " small-first.mcr shared/progs/out >planted.out 2>planted.err; echo $? >status; " +
                               run_binary() + " small-first.mcr shared/mine/out >mine.out 2>mine.err; echo $? >>status";
    EXPECT_EQ(writer_rows::shell(work, script), 0);
    EXPECT_EQ(read_text(work / "status"), "1\n0\n");
    EXPECT_EQ(read_text(work / "planted.err"), "romsift-unpack: shared/progs/out: Permission denied\n");
    EXPECT_EQ(read_text(work / "planted.out"), "");
    EXPECT_EQ(read_text(work / "mine.err"), "");
    EXPECT_EQ(read_file(work / "secret" / "out" / "BISCPSP00001ALPHA.bin"), alone(ALPHA));
}

// Standard output a pipe whose reader has gone: every file is still
// written, and the run fails for the lines it could not say.
TEST(DevicesUnpackWriter, AReaderGoneFromStandardOutputStopsNothingHalfway)
{
    const TempDir temp("unpack-cli-broken-pipe");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    const std::string script = "(sleep 0.3; " + run_binary() + " small-first.mcr out 2>err.log; echo $? >status) | true";
    EXPECT_EQ(writer_rows::shell(work, script), 0);
    EXPECT_EQ(read_text(work / "status"), "1\n");
    EXPECT_EQ(read_text(work / "err.log"), "romsift-unpack: standard output: Broken pipe\n");
    EXPECT_EQ(read_file(work / "out" / "BISCPSP00001ALPHA.bin"), alone(ALPHA));
    EXPECT_EQ(read_file(work / "out" / "BISCPSP00002BETA.bin"), alone(BETA));
}

TEST(DevicesUnpackWriter, KilledBySigxfszLeavesNoPartFile)
{
    const TempDir temp("unpack-cli-sigxfsz");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    fs::create_directory(work / "out");
    const int status = writer_rows::shell(work, "(ulimit -f 8 && exec " + run_binary() + " two.gme out >/dev/null 2>&1)");
    EXPECT_EQ(writer_rows::status_of(status), 128 + SIGXFSZ);
    EXPECT_TRUE(fs::is_empty(work / "out"));
}

// New files and the folders made for them take the umask, as mkdir -p and
// a shell's redirection would give them.
TEST(DevicesUnpackWriter, NewFilesAndFoldersTakeTheUmask)
{
    const TempDir temp("unpack-cli-modes");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    EXPECT_EQ(writer_rows::shell(work, "umask 022 && " + run_binary() + " two.gme a/deep >/dev/null"), 0);
    EXPECT_EQ(writer_rows::shell(work, "umask 077 && " + run_binary() + " two.gme b/deep >/dev/null"), 0);
    EXPECT_EQ(writer_rows::mode_of(work / "a" / "deep" / "BISCPSP00001ALPHA.bin"), 0644U);
    EXPECT_EQ(writer_rows::mode_of(work / "b" / "deep" / "BISCPSP00001ALPHA.bin"), 0600U);
    EXPECT_EQ(writer_rows::mode_of(work / "a"), 0755U);
    EXPECT_EQ(writer_rows::mode_of(work / "a" / "deep"), 0755U);
    EXPECT_EQ(writer_rows::mode_of(work / "b" / "deep"), 0700U);
}

// An append-only folder (chattr +a): each file is made under its own name,
// since a temporary file could be neither renamed nor removed there; none
// is left.
TEST(DevicesUnpackWriter, AnAppendOnlyFolderKeepsNoTemporaryFile)
{
    if (!writer_rows::can_run(writer_rows::Needs::root)) {
        GTEST_SKIP();
    }
    const TempDir temp("unpack-cli-append-only");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    fs::create_directory(work / "kept");
    const writer_rows::AppendOnlyFolder append_only(work, "kept");
    if (!append_only.made()) {
        GTEST_SKIP() << "the file system of the test's folder has no append-only folders";
    }
    EXPECT_EQ(writer_rows::status_of(writer_rows::shell(work, run_binary() + " two.gme kept >out.log 2>err.log")), 0);
    EXPECT_EQ(read_text(work / "err.log"), "");
    const std::map<std::string, Bytes> want{{"BISCPSP00001ALPHA.bin", alone(ALPHA)}, {"BISCPSP00002BETA.bin", alone(BETA)}};
    EXPECT_EQ(snapshot(work / "kept"), want);
}

// An ordinary user's run makes its folders and writes into them: the
// folders it makes are its own to write, whatever root's runs may do.
TEST(DevicesUnpackWriter, AnOrdinaryUserWritesIntoTheFoldersItMakes)
{
    if (!writer_rows::can_run(writer_rows::Needs::root)) {
        GTEST_SKIP();
    }
    const TempDir temp("unpack-cli-ordinary-user");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    fs::permissions(work, fs::perms::all);
    const std::string script = "umask 022 && " + writer_rows::AS_NOBODY + run_binary() + " two.gme mine/deep >out.log 2>err.log";
    EXPECT_EQ(writer_rows::status_of(writer_rows::shell(work, script)), 0);
    EXPECT_EQ(read_text(work / "err.log"), "");
    EXPECT_EQ(read_file(work / "mine" / "deep" / "BISCPSP00001ALPHA.bin"), alone(ALPHA));
    EXPECT_EQ(writer_rows::mode_of(work / "mine" / "deep"), 0755U);
}

// ---- Every save as a .mcs, and the list of a card's saves ----

// two.gme's saves, as .mcs files: Beta from blocks 1 and 3, the game's
// save, Alpha under its own name (no "P": byte for byte).
TEST(UnpackSaves, EverySaveAsASingleSaveFile)
{
    const TempDir temp("unpack-mcs");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    const Outcome run = run_in(work, work, {"--mcs", "two.gme", "saves"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, console("BISCPSP00002BETA.mcs: 16512 bytes, from blocks 1, 3 of the card\n"
                               "BISLPS-00009SAVE.mcs: 8320 bytes, from block 2 of the card\n"
                               "BISCPS-00001ALPHA.mcs: 8320 bytes, from block 4 of the card\n"));
    EXPECT_EQ(read_file(work / "saves" / "BISCPSP00002BETA.mcs"), fx::make_single_save("BISCPSP00002BETA", BETA));
    EXPECT_EQ(read_file(work / "saves" / "BISLPS-00009SAVE.mcs"), fx::make_single_save("BISLPS-00009SAVE", SAVE));
    EXPECT_EQ(read_file(work / "saves" / "BISCPS-00001ALPHA.mcs"), fx::make_single_save("BISCPS-00001ALPHA", ALPHA));
}

// Unpacked, then packed again, fresh or onto another card: every save back
// under its exact name, with its bytes. romsift-pack is beside this binary.
TEST(UnpackSaves, PackedAgainGivesEverySaveBack)
{
    const TempDir temp("unpack-mcs-round-trip");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    write_file(work / "other.mcr", fx::make_card(std::array{fx::SaveFile{"BISLPS-00077KEPT", SAVE, 1}}));
    ASSERT_EQ(run_in(work, work, {"--mcs", "two.gme", "saves"}).status, 0);
    const fs::path pack = fs::path(binary).parent_path() / (target_windows ? "romsift-pack.exe" : "romsift-pack");
    const std::string saves = "saves/BISCPSP00002BETA.mcs saves/BISLPS-00009SAVE.mcs saves/BISCPS-00001ALPHA.mcs";
    const std::string quiet = " >/dev/null 2>&1";
    ASSERT_EQ(writer_rows::shell(work, runner + " " + shell_quote(pack.string()) + " " + saves + " fresh.mcr" + quiet), 0);
    ASSERT_EQ(writer_rows::shell(work, runner + " " + shell_quote(pack.string()) + " --onto other.mcr " + saves + " onto.mcr" + quiet), 0);
    // Fresh: in the order given from block 1; onto: after the kept save.
    for (const auto& [card, first] : {std::pair<std::string, std::size_t>{"fresh.mcr", 1}, {"onto.mcr", 2}}) {
        const Bytes image = read_file(work / card);
        ASSERT_EQ(image.size(), fx::CARD_SIZE) << card;
        std::size_t block = first;
        for (const auto& [name, data] : {std::pair<std::string, Bytes>{"BISCPSP00002BETA", BETA}, {"BISLPS-00009SAVE", SAVE},
                                         {"BISCPS-00001ALPHA", ALPHA}}) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[block * fx::FRAME_SIZE + 10])), name) << card;
            EXPECT_TRUE(std::equal(data.begin(), data.end(), image.begin() + static_cast<std::ptrdiff_t>(block * fx::BLOCK_SIZE)))
                << card << " " << name;
            block += data.size() / fx::BLOCK_SIZE;
        }
    }
}

TEST(UnpackSaves, RefusedWithoutACardOrASave)
{
    const TempDir temp("unpack-mcs-refused");
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    lay_out_working_folder(work);
    write_file(work / "blank.mcr", fx::make_card(std::span<const fx::SaveFile>{}));
    const auto before = snapshot(work);
    for (const auto& [input, message] : {std::pair<std::string, std::string>{"big.bin", "big.bin: not a card image"},
                                         {"blank.mcr", "no save on the card"}}) {
        const Outcome run = run_in(work, temp.path(), {"--mcs", input, "out"});
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_EQ(run.err, console(failure(message))) << input;
    }
    EXPECT_EQ(snapshot(work), before);
}

// One line per save, live and deleted: its name, state, kind, blocks and
// title; then the blocks free; nothing written.
TEST(UnpackSaves, ListsACardsSaves)
{
    const TempDir temp("unpack-list");
    const fs::path work = temp.path() / "work";
    fs::create_directory(work);
    lay_out_working_folder(work);
    Bytes listed = fx::make_card(std::array{fx::SaveFile{"BISCPSP00002BETA", BETA, 1, {1, 3}},
                                            fx::SaveFile{"BISLPS-00009SAVE", SAVE, 2},
                                            fx::SaveFile{"BISCPSP00001\x1b[2J", ALPHA, 4, {}, true}});
    // The broken-frame list's first entry names frame 3 of block 6.
    const std::size_t broken_entry = 16 * fx::FRAME_SIZE;
    std::fill_n(listed.begin() + static_cast<std::ptrdiff_t>(broken_entry), fx::FRAME_SIZE, 0);
    listed[broken_entry] = (6 * 64 + 3) & 0xFF;
    listed[broken_entry + 1] = (6 * 64 + 3) >> 8;
    fx::seal_frame(listed, broken_entry);
    write_file(work / "listed.mcr", listed);
    const auto before = snapshot(work);
    const Outcome run = run_in(work, temp.path(), {"--list", "listed.mcr"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, console("BISCPSP00002BETA: live program, blocks 1, 3: BETA\n"
                               "BISLPS-00009SAVE: live save, block 2: ORDINARY\n"
                               "BISCPSP00001\\x1b[2J: deleted program, block 4: ALPHA\n"
                               "11 blocks free (10 never used, 1 of deleted saves); 1 block holds a broken frame\n"));
    EXPECT_EQ(snapshot(work), before);
    EXPECT_EQ(run_in(work, temp.path(), {"--list", "listed.mcr", "out"}).status, 1) << "--list writes no folder";
    const Outcome program = run_in(work, temp.path(), {"--list", "alpha.mcs"});
    EXPECT_EQ(program.status, 1) << "a file that is no card lists nothing";
    EXPECT_EQ(program.err, console("romsift-unpack: alpha.mcs: not a card image\n"));
}

// Titles are code page 932 (Shift-JIS): shown as UTF-8 text, whatever the
// locale; a byte that is no character of it, and a control character, as
// \xNN. The bytes are the titles as games store them.
TEST(UnpackSaves, ListsTitlesAsText)
{
    struct TitleCase {
        const char* name;
        std::string title; // as stored
        std::string shown;
    };
    const std::vector<TitleCase> cases = {
        {"Hiragana", "\x82\xC4\x82\xC6\x82\xE8\x82\xB7", "てとりす"},
        {"FullWidthLettersAndKanji", "\x82\x60\x82\x61\x81\x40\x8A\xBF\x8E\x9A", "ＡＢ　漢字"},
        {"HalfWidthKatakana", "\xB1\xB2\xB3", "ｱｲｳ"},
        {"MixedWithAscii", "DQ \x83\x82\x83\x93\x83\x58\x83\x5E\x81\x5B 2", "DQ モンスター 2"},
        {"ControlCharacters", "A\x1b]0;X\x07\x7F", R"(A\x1b]0;X\x07\x7f)"},
        {"LeadByteAtTheEnd", "ABC\x82", R"(ABC\x82)"},
        {"LeadByteWithoutATrailByte", "\x82 A", R"(\x82 A)"},
    };
    const TempDir temp("unpack-titles");
    for (const TitleCase& row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path card = temp.path() / (std::string(row.name) + ".mcr");
        write_file(card, fx::make_card(std::array{fx::SaveFile{"BISLPS-00009SAVE", fx::make_plain_save(row.title, 100, 1), 1}}));
        const Outcome run = run_in(temp.path(), temp.path(), {"--list", card.filename().string()});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, console("BISLPS-00009SAVE: live save, block 1: " + row.shown + "\n" +
                                   "14 blocks free (14 never used, 0 of deleted saves)\n"));
    }
}

// A run killed while it writes its second file: the first is whole, and
// said; the second's name is not there at all. The same command then
// completes the run, counting the first file as written.
TEST(DevicesUnpackWriter, KilledMidWriteThenRunAgain)
{
    if (!writer_rows::can_run(writer_rows::Needs::strace)) {
        GTEST_SKIP();
    }
    const TempDir temp("unpack-cli-killed");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    const std::string killed = writer_rows::under_strace("fsync", "signal=KILL:when=2") + run_binary() +
                               " small-first.mcr out >out.log 2>err.log";
    EXPECT_EQ(writer_rows::status_of(writer_rows::shell(work, killed)), 128 + SIGKILL);
    const std::string alpha_line = "BISCPSP00001ALPHA.bin: " + std::to_string(alone(ALPHA).size()) + " bytes, from block 1 of the card\n";
    EXPECT_EQ(read_text(work / "out.log"), alpha_line);
    EXPECT_EQ(read_file(work / "out" / "BISCPSP00001ALPHA.bin"), alone(ALPHA));
    EXPECT_FALSE(fs::exists(work / "out" / "BISCPSP00002BETA.bin"));

    const Outcome again = run_in(work, work, {"small-first.mcr", "out"});
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.out, alpha_line + "BISCPSP00002BETA.bin: " + std::to_string(alone(BETA).size()) +
                             " bytes, from blocks 2, 3 of the card\n");
    EXPECT_EQ(read_file(work / "out" / "BISCPSP00001ALPHA.bin"), alone(ALPHA));
    EXPECT_EQ(read_file(work / "out" / "BISCPSP00002BETA.bin"), alone(BETA));
}

// A failure at the second file takes back the first, and the folders the
// run made for them: a/b/c and its missing parents.
TEST(DevicesUnpackWriter, AFailedRunRemovesTheFoldersItMade)
{
    const TempDir temp("unpack-cli-folders");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    fs::create_directory(work / "a");
    const auto before = snapshot(work);
    // A file-size limit whose signal is ignored: the second file's write
    // comes up short.
    const std::string limited = "(trap '' XFSZ && ulimit -f 8 && exec " + run_binary() + " small-first.mcr a/b/c >/dev/null 2>err.log)";
    EXPECT_EQ(writer_rows::status_of(writer_rows::shell(work, limited)), 1);
    EXPECT_EQ(read_text(work / "err.log"), "romsift-unpack: a/b/c/BISCPSP00002BETA.bin: File too large\n");
    fs::remove(work / "err.log");
    EXPECT_EQ(snapshot(work), before);
}

// Standard output that cannot be written: the run fails, saying so, and
// keeps the files it wrote.
TEST(DevicesUnpackWriter, StandardOutputOnAFullDevice)
{
    const TempDir temp("unpack-cli-stdout");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    EXPECT_EQ(writer_rows::status_of(writer_rows::shell(work, run_binary() + " two.gme out >/dev/full 2>err.log")), 1);
    EXPECT_EQ(read_text(work / "err.log"), "romsift-unpack: standard output: No space left on device\n");
    EXPECT_EQ(read_file(work / "out" / "BISCPSP00001ALPHA.bin"), alone(ALPHA));
    EXPECT_EQ(read_file(work / "out" / "BISCPSP00002BETA.bin"), alone(BETA));
    for (const char* option : {"--help", "--version"}) {
        EXPECT_EQ(writer_rows::status_of(writer_rows::shell(work, run_binary() + " " + option + " >/dev/full 2>err.log")), 1);
        EXPECT_EQ(read_text(work / "err.log"), "romsift-unpack: standard output: No space left on device\n");
    }
}

// A folder path that leaves no room for a file's name: one message, nothing written.
TEST(DevicesUnpackWriter, AFolderPathTooLongForItsFiles)
{
    const TempDir temp("unpack-cli-long");
    const fs::path& work = temp.path();
    lay_out_working_folder(work);
    fs::create_directory(work / "out");
    std::string folder;
    while (folder.size() + 2 + 3 <= 4'080) {
        folder += "./";
    }
    folder += "out";
    const auto before = snapshot(work);
    const Outcome run = run_in(work, work, {"two.gme", folder});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "romsift-unpack: " + folder + ": File name too long\n");
    std::map<std::string, Bytes> after = snapshot(work);
    after.erase("stdout");
    after.erase("stderr");
    EXPECT_EQ(after, before);
}

} // namespace

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv); // takes out its own arguments
    if (!command_runner::take_arguments(argc, argv, "romsift_unpack_cli_tests")) {
        return 2;
    }
    return RUN_ALL_TESTS();
}
