// What one input file gives, beside its programs (which programs_test.cpp
// lists): the program whose own .bin mends the rule's, whether the rule's
// .bin concerns a listed program, whether every program fits a card, and a
// single save.
#include "input_file.h"
#include "sample_cards.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace romsift;

const fx::Bytes ALPHA = fx::alpha_program();
const fx::Bytes BETA = fx::beta_program(); // 2 blocks
const fx::Bytes SAVE = fx::make_plain_save("ORDINARY", 6'000, 4);

struct InputCase {
    const char* name;
    fx::Bytes file;
    bool whole;
    std::size_t programs;
    std::optional<std::string> alone; ///< the name of the program alone, if any
    bool rom_image_listed;
    bool fits;
    bool single_save;
};

std::ostream& operator<<(std::ostream& out, const InputCase& row)
{
    return out << row.name;
}

std::vector<InputCase> input_cases()
{
    // Beta's blocks 3 and 6 around a game save in 4: the rule's .bin runs
    // from 3 through 6, so the program alone is beta's own two blocks.
    const fx::Bytes around_a_save = fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1}, fx::SaveFile{"BISCPSP00002BETA", BETA, 3, {3, 6}},
        fx::SaveFile{"BISLPS-00009SAVE", SAVE, 4}});
    // Beta's blocks linked backwards (5, then 2): the .bin is block 5 on.
    const fx::Bytes backwards = fx::make_gme(fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00002BETA", BETA, 5, {5, 2}}}));
    // Each program in one run: the .bin is the last program, whole.
    const fx::Bytes in_runs = fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1}, fx::SaveFile{"BISCPSP00002BETA", BETA, 2}});
    // A game save after the program holds an identifier: the rule's .bin
    // starts inside it and concerns no listed program.
    fx::Bytes save_with_identifier = SAVE;
    std::copy_n("MCX0", 4, save_with_identifier.begin() + 0x1234);
    const fx::Bytes identifier_after = fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00001ALPHA", ALPHA, 1}, fx::SaveFile{"BISLPS-00009SAVE", save_with_identifier, 2}});
    fx::Bytes damaged = in_runs;
    damaged[fx::directory_frame_offset(1) + 40] ^= 0x5AU;
    fx::Bytes larger = ALPHA;
    larger.resize(134'976, 0x22); // the start of a file larger than a card
    fx::Bytes padded = ALPHA;
    padded.resize(std::size_t{120} * 1024, 0);
    const fx::Bytes mcs = fx::make_single_save("BISCPSP00002BETA", BETA);
    return {
        {"ProgramAroundAGameSave", around_a_save, true, 2, "BISCPSP00002BETA", true, true, false},
        {"ProgramLinkedBackwards", backwards, true, 1, "BISCPSP00002BETA", true, true, false},
        {"ProgramsInRuns", in_runs, true, 2, std::nullopt, true, true, false},
        {"IdentifierInAGameSaveAfterAProgram", identifier_after, true, 1, std::nullopt, false, true, false},
        {"DamagedDirectory", damaged, true, 1, std::nullopt, true, true, false},
        {"BareProgramLargerThanACard", larger, false, 1, std::nullopt, true, false, false},
        {"BareProgramPaddedToFifteenBlocks", padded, true, 1, std::nullopt, true, true, false},
        {"SingleSave", mcs, true, 1, std::nullopt, true, true, true},
        {"SingleSaveNotWhole", mcs, false, 1, std::nullopt, true, true, false},
    };
}

class ReadInputFile : public testing::TestWithParam<InputCase> {};

TEST_P(ReadInputFile, ChoosesAsEveryFrontEndDoes)
{
    const InputCase& want = GetParam();
    std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_scratch{};
    std::array<std::uint8_t, CARD_IMAGE_SIZE> program_scratch{};
    const InputFile input = read_input_file(want.file, want.whole, "", rom_scratch, program_scratch);
    ASSERT_EQ(input.programs.count, want.programs);
    ASSERT_EQ(input.program_alone.has_value(), want.alone.has_value());
    if (want.alone) {
        EXPECT_EQ(std::string(input.programs.programs.at(*input.program_alone).name.data()), *want.alone);
    }
    EXPECT_EQ(input.rom_image_listed, want.rom_image_listed);
    EXPECT_EQ(input.programs_fit, want.fits);
    EXPECT_EQ(input.single_save.has_value(), want.single_save);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReadInputFile, testing::ValuesIn(input_cases()),
                         [](const testing::TestParamInfo<InputCase>& row) { return std::string(row.param.name); });

// The program alone is beta's own blocks, in chain order, not the rule's .bin.
TEST(ReadInputFile, TheProgramAloneIsItsOwnBlocks)
{
    const fx::Bytes card = fx::make_card(std::array{
        fx::SaveFile{"BISCPSP00002BETA", BETA, 5, {5, 2}}});
    std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_scratch{};
    std::array<std::uint8_t, CARD_IMAGE_SIZE> program_scratch{};
    const InputFile input = read_input_file(card, true, "", rom_scratch, program_scratch);
    ASSERT_TRUE(input.program_alone);
    const Program& alone = input.programs.programs.at(*input.program_alone);
    EXPECT_EQ(fx::Bytes(alone.bytes.begin(), alone.bytes.end()), BETA);
    EXPECT_NE(fx::Bytes(input.rom_image.begin(), input.rom_image.end()), BETA);
    EXPECT_TRUE(input.program_block(5));
    EXPECT_TRUE(input.program_block(2));
    EXPECT_FALSE(input.program_block(3));
}

} // namespace
