// The programs an input gives, on files built here from the fixtures: which
// programs, in which order, from which blocks, with which bytes and names;
// the names a PocketStation lists; and the file names romsift-unpack makes.
#include "input_file.h"
#include "programs.h"
#include "sample_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace romsift;

fx::Bytes slice(const fx::Bytes& bytes, std::size_t start, std::size_t length)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(start + length)};
}

// What romsift writes for the file: from `start` through the last non-zero byte, padded to 16.
fx::Bytes rule_output(const fx::Bytes& file, std::size_t start)
{
    std::size_t end = file.size();
    while (file[end - 1] == 0) {
        --end;
    }
    fx::Bytes out = slice(file, start, end - start);
    out.resize((out.size() + 15) / 16 * 16);
    return out;
}

// Three programs of 1, 2 and 1 blocks and an ordinary save, as the fixtures make them.
const fx::Bytes ALPHA = fx::alpha_program();
const fx::Bytes BETA = fx::beta_program();
const fx::Bytes GAMMA = fx::make_pocketstation_file("GAMMA", 5'000, 3);
const fx::Bytes SAVE = fx::make_plain_save("ORDINARY", 6'000, 4);

struct Expected {
    ProgramOrigin origin;
    std::string name;              // the name on a card
    std::vector<int> blocks;       // a card save's blocks, in chain order
    fx::Bytes bytes;
};

struct ListCase {
    const char* name;
    fx::Bytes file;
    std::vector<Expected> programs;
    bool whole = true;
    std::string file_name{};
};

std::ostream& operator<<(std::ostream& out, const ListCase& list_case)
{
    return out << list_case.name;
}

std::vector<ListCase> list_cases()
{
    using O = ProgramOrigin;
    const fx::Bytes two = fx::make_gme(fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1}, fx::SaveFile{"BISCPSP00002BETA", BETA, 2}}));
    // Beta split around an ordinary save, and gamma last; the save itself is no program.
    const fx::Bytes three = fx::make_gme(fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00002BETA", BETA, 2, {2, 5}}, fx::SaveFile{"BISLPS-00009SAVE", SAVE, 3},
        fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 4}, fx::SaveFile{"BISCPSP00003GAMMA", GAMMA, 9}}));
    // Names as cards carry them: without the "P", with characters no file
    // name may hold, with a control byte, too short.
    const fx::Bytes odd_names = fx::make_card(std::array{
        fx::SaveFile{"BISCPS-00001ALPHA", ALPHA, 1}, fx::SaveFile{"BISCPSP../../x:y", BETA, 2},
        fx::SaveFile{"BISCPSP\x01GAMMA", GAMMA, 4}, fx::SaveFile{"BIS", fx::make_pocketstation_file("DELTA", 100, 5), 5}});
    // A damaged directory (block 1's check byte): the rule's one program, the last.
    fx::Bytes damaged = fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1}, fx::SaveFile{"BISCPSP00003GAMMA", GAMMA, 2}});
    damaged[fx::directory_frame_offset(1) + 40] ^= 0x5AU;
    // Only a deleted program: the rule's cut starts it, and its chain is whole.
    const fx::Bytes deleted = fx::make_gme(fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00002BETA", BETA, 3, {}, true}}));
    // A deleted program whose entry says 1 block for its chain of 2: cut.
    fx::Bytes deleted_small = deleted;
    deleted_small[fx::GME_HEADER_SIZE + fx::directory_frame_offset(3) + 5] = 0x20;
    fx::seal_frame(deleted_small, fx::GME_HEADER_SIZE + fx::directory_frame_offset(3));
    // A single-save file: its first block's directory entry, then its blocks.
    const fx::Bytes mcs = fx::make_single_save("BISCPS-00002BETA", BETA);
    // Near misses of a program file: its identifier one letter off either
    // way, and a file that ends before its identifier does.
    fx::Bytes ncx0 = ALPHA;
    ncx0[0x52] = 'N';
    fx::Bytes mbx0 = ALPHA;
    mbx0[0x53] = 'B';
    const fx::Bytes cut_short = slice(ALPHA, 0, 0x55);
    const fx::Bytes mcs_header_only = slice(mcs, 0, fx::FRAME_SIZE);
    // A single-save file whose entry is not a first block's is none: the
    // rule cuts the program from it, under no name of its own.
    fx::Bytes mcs_deleted = mcs;
    mcs_deleted[0] = 0xA1;
    fx::seal_frame(mcs_deleted, 0);
    fx::Bytes mcx1 = ALPHA;
    mcx1[0x55] = '1';
    fx::Bytes inside_other(30'000, 0x11);
    std::copy(ALPHA.begin(), ALPHA.end(), inside_other.begin() + 20'000);
    fx::Bytes larger = ALPHA;
    larger.resize(134'976, 0x22); // the start of a larger file

    fx::Bytes alpha_padded = ALPHA;
    alpha_padded.resize(std::size_t{120} * 1024, 0); // 15 blocks, as a zero-padded file may be
    fx::Bytes save_with_identifier = SAVE;
    std::copy_n("MCX0", 4, save_with_identifier.begin() + 0x1234);
    const fx::Bytes identifier_in_save = fx::make_card(std::array{
        fx::SaveFile{"BISLPS-00009SAVE", save_with_identifier, 1}, fx::SaveFile{"BISLPS-00010SAVE", SAVE, 2}});
    const fx::Bytes game_saves = fx::make_gme(fx::make_card(std::array{
        fx::SaveFile{"BISLPS-00009SAVE", SAVE, 2}, fx::SaveFile{"BISLPS-00010SAVE", save_with_identifier, 5, {}, true}}));
    const std::string delta_default(default_program_name(fx::make_pocketstation_file("DELTA", 100, 5)).data());
    const std::string gamma_default(default_program_name(GAMMA).data());
    const std::string alpha_default(default_program_name(ALPHA).data());
    return {
        {"TwoPrograms", two, {{O::card_save, "BISCPSP00001ALPHA", {1}, ALPHA}, {O::card_save, "BISCPSP00002BETA", {2, 3}, BETA}}},
        {"ThreeProgramsOneSplitAroundASave", three,
         {{O::card_save, "BISCPSP00002BETA", {2, 5}, BETA}, {O::card_save, "BISCPSP00001ALPHA", {4}, ALPHA},
          {O::card_save, "BISCPSP00003GAMMA", {9}, GAMMA}}},
        {"NamesAsCardsCarryThem", odd_names,
         {{O::card_save, "BISCPSP00001ALPHA", {1}, ALPHA}, {O::card_save, "BISCPSP../../x:y", {2, 3}, BETA},
          {O::card_save, gamma_default, {4}, GAMMA},
          {O::card_save, delta_default, {5}, fx::make_pocketstation_file("DELTA", 100, 5)}}},
        {"DamagedDirectory", damaged,
         {{O::cut, std::string(default_program_name(rule_output(damaged, 2 * fx::BLOCK_SIZE)).data()), {},
           rule_output(damaged, 2 * fx::BLOCK_SIZE)}}},
        {"OnlyADeletedProgram", deleted, {{O::card_save, "BISCPSP00002BETA", {3, 4}, BETA}}},
        // Its chain, not its entry's size, says which blocks are the program's.
        {"DeletedEntrySmallerThanItsChain", deleted_small, {{O::card_save, "BISCPSP00002BETA", {3, 4}, BETA}}},
        // A sound card of game saves gives no program, though a save's data
        // holds an identifier that the rule's cut would start from.
        {"GameSavesWithAnIdentifierInTheirData", identifier_in_save, {}},
        {"GameSavesAndADeletedGameSave", game_saves, {}},
        {"CardNotWhole", two, {{O::cut, std::string(default_program_name(rule_output(two, fx::gme_block_offset(2))).data()), {},
                                rule_output(two, fx::gme_block_offset(2))}}, false},
        {"SingleSave", mcs, {{O::single_save, "BISCPS-00002BETA", {}, BETA}}}, // under its stored name
        {"SingleSaveOfItsEntryAlone", mcs_header_only, {}},
        {"SingleSaveNotOfAFirstBlock", mcs_deleted,
         {{O::cut, std::string(default_program_name(rule_output(mcs_deleted, fx::FRAME_SIZE)).data()), {},
           rule_output(mcs_deleted, fx::FRAME_SIZE)}}},
        // A program file is measured as romsift cuts it: through its last
        // non-zero byte, padded to 16, whatever zeros follow.
        {"BareProgram", ALPHA, {{O::bare, alpha_default, {}, rule_output(ALPHA, 0)}}},
        {"BareProgramPaddedWithZeros", alpha_padded, {{O::bare, alpha_default, {}, rule_output(ALPHA, 0)}}},
        {"BareProgramNamedByItsFile", ALPHA, {{O::bare, "BISCPSP12345MINE", {}, rule_output(ALPHA, 0)}}, true,
         "BISCPSP12345MINE.Bin"},
        {"BareProgramFileNameNotListed", ALPHA, {{O::bare, alpha_default, {}, rule_output(ALPHA, 0)}}, true, "BISCPS-12345.bin"},
        // Any extension, or none, names a program file as .bin does.
        {"BareProgramFileNameOtherExtension", ALPHA, {{O::bare, "BISCPSP12345", {}, rule_output(ALPHA, 0)}}, true,
         "BISCPSP12345.gme"},
        {"BareProgramFileNameWithoutExtension", ALPHA, {{O::bare, "BISCPSP12345", {}, rule_output(ALPHA, 0)}}, true,
         "BISCPSP12345"},
        {"BareSnapshotProgram", mcx1, {{O::bare, std::string(default_program_name(mcx1).data()), {}, rule_output(mcx1, 0)}}},
        {"BareProgramLargerThanACard", larger, {{O::bare, std::string(default_program_name(larger).data()), {}, larger}},
         false},
        {"ProgramInsideAnotherFile", inside_other,
         {{O::cut, std::string(default_program_name(rule_output(inside_other, 20'000)).data()), {},
           rule_output(inside_other, 20'000)}}},
        {"IdentifierNCX0", ncx0, {}},
        {"IdentifierMBX0", mbx0, {}},
        {"FileEndsBeforeTheIdentifier", cut_short, {}},
        {"NoProgram", fx::gme_without_program(), {}},
        {"Empty", {}, {}},
    };
}

class ListPrograms : public testing::TestWithParam<ListCase> {};

TEST_P(ListPrograms, GivesEveryProgramInCardOrder)
{
    const ListCase& want = GetParam();
    std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_scratch{};
    std::array<std::uint8_t, CARD_IMAGE_SIZE> scratch{};
    const ProgramList found = read_input_file(want.file, want.whole, want.file_name, rom_scratch, scratch).programs;
    ASSERT_EQ(found.count, want.programs.size());
    for (std::size_t i = 0; i < found.count; ++i) {
        SCOPED_TRACE(testing::Message() << "program " << i);
        const Program& program = found.programs[i];
        const Expected& expected = want.programs[i];
        EXPECT_EQ(program.origin, expected.origin);
        EXPECT_EQ(std::string(program.name.data()), expected.name);
        EXPECT_EQ(std::vector<int>(program.blocks.view().begin(), program.blocks.view().end()), expected.blocks);
        EXPECT_EQ(fx::Bytes(program.bytes.begin(), program.bytes.end()), expected.bytes);
        // A single save's name is as stored; every other one is listed.
        EXPECT_TRUE(program.origin == ProgramOrigin::single_save || listable_program_name(program.name.data()))
            << program.name.data();
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, ListPrograms, testing::ValuesIn(list_cases()),
                         [](const testing::TestParamInfo<ListCase>& row) { return std::string(row.param.name); });

// A program's header is checked with its own name: the menu's "P" is its 7th.
TEST(ListPrograms, ChecksEachProgramWithTheNameItsCardGivesIt)
{
    const fx::Bytes card = fx::make_card(std::array{fx::SaveFile{"BISCPS-00001ALPHA", ALPHA, 1},
                                                    fx::SaveFile{"BISCPSP00002BETA", BETA, 2}});
    std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_scratch{};
    std::array<std::uint8_t, CARD_IMAGE_SIZE> scratch{};
    const ProgramList found = read_input_file(card, true, "", rom_scratch, scratch).programs;
    ASSERT_EQ(found.count, 2U);
    EXPECT_EQ(found.programs[0].problems, ProgramProblems{ProgramProblem::name_not_p});
    EXPECT_EQ(found.programs[1].problems, ProgramProblems{});
}

// ---- A program's .bin alone ----

TEST(ProgramBin, IsTheProgramThroughItsLastNonZeroBytePaddedTo16)
{
    std::array<std::uint8_t, CARD_IMAGE_SIZE> out{};
    out.fill(0xEE); // nothing of an earlier use may show
    fx::Bytes program = ALPHA; // whole blocks, zero after its last used byte
    const std::size_t used = fx::BLOCK_SIZE - static_cast<std::size_t>(std::find_if(program.rbegin(), program.rend(), [](std::uint8_t b) { return b != 0; }) - program.rbegin());
    const std::size_t length = program_bin(program, out);
    EXPECT_EQ(length, (used + 15) / 16 * 16);
    EXPECT_TRUE(std::equal(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(length), out.begin()));
}

// ---- Names ----

TEST(SaveName, ListableNamesAreWhatTheMenuLists)
{
    for (const std::string_view good : {"BISCPSP00001", "BASLUSP12345TOOLONG1", "123456P", "      P  spaces ok", "BISCPSP~"}) {
        EXPECT_TRUE(listable_program_name(good)) << good;
    }
    for (const std::string_view bad : {"", "BISCPS-00001", "BISCPS", "BISCPSp00001", "BASLUSP12345TOOLONG12", "BISCPSP0000?",
                                       "BISCPSP*", "BISCPSP\x7F", "BISCPSP\x01", "BISCPSP\xC3\xA9"}) {
        EXPECT_FALSE(listable_program_name(bad)) << bad;
    }
}

TEST(SaveName, TheDefaultIsListedAndTheSameForTheSameProgram)
{
    fx::Bytes changed = ALPHA;
    changed[500] ^= 1U;
    const SaveName name = default_program_name(ALPHA);
    EXPECT_TRUE(listable_program_name(name.data())) << name.data();
    EXPECT_EQ(std::string(name.data()).substr(0, 7), "BISCPSP");
    EXPECT_EQ(std::string(name.data()).size(), 12U);
    EXPECT_EQ(default_program_name(ALPHA), name);
    EXPECT_NE(default_program_name(changed), name);
    // Pinned: a program's default name stays the same from one version to
    // the next. It is its .bin's: a program that is its own .bin (a multiple
    // of 16 bytes, non-zero in its last 16) kept its name of 1.2.0; one that
    // is not is named as its .bin, padded with zeros to 16.
    const std::array<std::uint8_t, 16> own_bin{'S', 'C', 0x11, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F};
    EXPECT_STREQ(default_program_name(own_bin).data(), "BISCPSP24024");
    const std::array<std::uint8_t, 4> bytes{'S', 'C', 0x11, 0x01};
    EXPECT_STREQ(default_program_name(bytes).data(), "BISCPSP72117");
    // Zeros after it change nothing: a card's whole blocks, a padded file.
    fx::Bytes padded = ALPHA;
    padded.resize(100'000, 0);
    EXPECT_EQ(default_program_name(padded), name);
    EXPECT_EQ(default_program_name(std::span(bytes)), default_program_name(std::span(own_bin).first(15)));
}

struct NameCase {
    const char* own;       // its own name, as stored
    ProgramOrigin origin;
    const char* file_name;
    const char* want;      // "" for the default name
};

TEST(SaveName, OnACardKeepsItsOwnOrItsFilesOrTakesTheDefault)
{
    using O = ProgramOrigin;
    const std::vector<NameCase> cases = {
        {"BISCPSP00001ALPHA", O::card_save, "", "BISCPSP00001ALPHA"},
        {"BISCPS-00001ALPHA", O::card_save, "", "BISCPSP00001ALPHA"},
        {"BISCPSX", O::single_save, "", "BISCPSX"},        // a single save's, byte for byte
        {"BISCPS", O::card_save, "", ""},                 // too short for a 7th character
        {"BISCPS-\x01", O::card_save, "", ""},            // a control byte
        {"BISCPS-\xE9", O::card_save, "", ""},            // beyond ASCII
        {"BISCPS-\xE9", O::single_save, "", "BISCPS-\xE9"},
        {"BISCPS-?", O::card_save, "", ""},
        {"", O::bare, "BISCPSP00007.bin", "BISCPSP00007"},
        {"", O::bare, "BISCPSP00007.BIN", "BISCPSP00007"},
        {"", O::bare, "BISCPS-00007.bin", ""},
        {"", O::bare, ".bin", ""},
        {"", O::bare, "BISCPSP0000123456789X.bin", ""},   // 21 characters
        {"", O::cut, "BISCPSP00007.bin", ""},             // only a program file is named by its file
        {"", O::bare, "", ""},
    };
    for (const NameCase& name_case : cases) {
        SaveName own{};
        std::copy_n(name_case.own, std::strlen(name_case.own), own.begin());
        const SaveName name = name_on_card(ALPHA, name_case.origin, own, name_case.file_name);
        const std::string want = *name_case.want != 0 ? name_case.want : default_program_name(ALPHA).data();
        EXPECT_EQ(std::string(name.data()), want) << name_case.own << " / " << name_case.file_name;
    }
}

// ---- File names ----

// The CLI and the page judge a file's name alike: printable ASCII of up to 27
// bytes (a program's 20 and ".bin", with room to spare), else no name.
TEST(FileName, UsableWherePrintableAsciiAndShortEnough)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"BISCPSP00007.bin", "BISCPSP00007.bin"},
        {std::string(27, 'A'), std::string(27, 'A')},
        {std::string(28, 'A'), ""},
        {"caf\xC3\xA9.bin", ""}, // UTF-8, as the page passes a name
        {"tab\there.bin", ""},
        {"", ""},
    };
    for (const auto& [name, want] : cases) {
        EXPECT_EQ(std::string(usable_file_name(name)), want) << name;
    }
}

TEST(FileStems, AreSafeOnLinuxAndWindowsAndDistinct)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"BISCPSP00001ALPHA", "BISCPSP00001ALPHA"},
        {"BISCPSP../../x", "BISCPSP.._.._x"},
        {"..SCPSP", "_.SCPSP"},
        {"BI/\\:*P\"<>|", "BI____P____"},
        {"CON.ABP1", "_CON.ABP1"},
        {"con.abP2", "_con.abP2"},
        {"LPT1XYP", "LPT1XYP"},            // only a device name before the first dot counts
        {"COM9.XYP", "_COM9.XYP"},
        {"nul.ABPxyz", "_nul.ABPxyz"},
        {"BISCPSP00001alpha", "BISCPSP00001alpha-2"}, // the same file as the first where case is ignored
        {"BISCPSP00001ALPHA", "BISCPSP00001ALPHA-3"},
    };
    std::vector<Program> programs(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::copy_n(cases[i].first, std::strlen(cases[i].first), programs[i].name.begin());
    }
    std::vector<FileStem> stems(programs.size());
    file_stems(programs, stems);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_STREQ(stems[i].data(), cases[i].second) << cases[i].first;
    }
}

TEST(FileStems, FifteenProgramsOfOneNameGetFifteenFiles)
{
    std::vector<Program> programs(SAVE_BLOCKS);
    for (Program& program : programs) {
        std::copy_n("BISCPSP:SAME:NAME:20", 20, program.name.begin());
    }
    std::vector<FileStem> stems(programs.size());
    file_stems(programs, stems);
    EXPECT_STREQ(stems[0].data(), "BISCPSP_SAME_NAME_20");
    EXPECT_STREQ(stems[14].data(), "BISCPSP_SAME_NAME_20-15");
}

} // namespace
