// Single-save files read back: which files are single saves at all, which
// are refused and why, and the save each gives; and a save written from a
// card reads back as the same save.
#include "directory.h"
#include "program_header.h"
#include "sample_cards.h"
#include "single_save.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace romsift;
using Fault = SingleSave::Fault;

struct SingleSaveCase {
    const char* name;
    fx::Bytes file;
    bool single_save;          // opens with a first block's entry
    Fault fault = Fault::none; // when it does
    bool program = false;
    std::string stored_name = "BISCPSP00002BETA";
};

std::ostream& operator<<(std::ostream& out, const SingleSaveCase& row)
{
    return out << row.name;
}

// The entry's size (bytes 4 to 7) set to `size`, its check byte made right.
fx::Bytes with_size(fx::Bytes file, std::uint32_t size)
{
    for (std::size_t i = 0; i < 4; ++i) {
        file[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    fx::seal_frame(file, 0);
    return file;
}

std::vector<SingleSaveCase> single_save_cases()
{
    const fx::Bytes beta = fx::beta_program(); // two blocks
    const fx::Bytes game(fx::BLOCK_SIZE, 0x42);
    const fx::Bytes mcs = fx::make_single_save("BISCPSP00002BETA", beta);
    const fx::Bytes short_by_a_byte(mcs.begin(), mcs.end() - 1);
    fx::Bytes deleted = mcs;
    deleted[0] = 0xA1;
    fx::seal_frame(deleted, 0);
    const fx::Bytes fifteen_blocks(15 * fx::BLOCK_SIZE, 0x42);
    return {
        {"Program", mcs, true, Fault::none, true},
        {"GameSave", fx::make_single_save("BISLPS-00009GAME", game), true, Fault::none, false, "BISLPS-00009GAME"},
        {"FifteenBlocks", fx::make_single_save("BISLPS-00009BIG", fifteen_blocks), true, Fault::none, false, "BISLPS-00009BIG"},
        {"ShorterThanItsSize", short_by_a_byte, true, Fault::size_not_length, true},
        {"SizeNotWholeBlocks", with_size(fx::make_single_save("BISLPS-00009ODD", fx::Bytes(100, 0x42)), 100), true,
         Fault::size_not_length, false, "BISLPS-00009ODD"},
        {"SizeZero", with_size(mcs, 0), true, Fault::size_zero, true},
        {"LargerThanACard", with_size(mcs, 16 * fx::BLOCK_SIZE), true, Fault::size_too_large, true},
        {"EntryAlone", fx::Bytes(mcs.begin(), mcs.begin() + fx::FRAME_SIZE), true, Fault::size_not_length},
        {"DeletedEntry", deleted, false},
        {"ShorterThanAnEntry", fx::Bytes(mcs.begin(), mcs.begin() + 127), false},
        {"ProgramFile", beta, false},
        {"Card", fx::make_card(std::array{fx::SaveFile{"BISCPSP00002BETA", beta, 1}}), false},
    };
}

class ReadSingleSave : public testing::TestWithParam<SingleSaveCase> {};

TEST_P(ReadSingleSave, TakesAFileThatOpensWithAFirstBlocksEntryAndJudgesItsSize)
{
    const SingleSaveCase& row = GetParam();
    const std::optional<SingleSave> read = read_single_save(row.file);
    ASSERT_EQ(read.has_value(), row.single_save);
    if (!read) {
        return;
    }
    EXPECT_EQ(read->fault, row.fault);
    EXPECT_EQ(read->save.program, row.program);
    EXPECT_EQ(read->save.bytes.size(), row.file.size() - fx::FRAME_SIZE);
    EXPECT_EQ(std::string(read->save.name.data()), row.stored_name);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadSingleSave, testing::ValuesIn(single_save_cases()),
                         [](const testing::TestParamInfo<SingleSaveCase>& row) { return std::string(row.param.name); });

// A save of a card written as a single save (its blocks in chain order, not
// card order) reads back as its name and bytes.
TEST(SingleSaveFile, ReadsBackAsTheSaveItWasWrittenFrom)
{
    const fx::Bytes beta = fx::beta_program();
    const fx::Bytes card = fx::make_card(std::array{fx::SaveFile{"BISCPSP00002BETA", beta, 2, {5, 3}}});
    const CardView view = std::span(card).first<CARD_SIZE>();
    std::array<std::uint8_t, CARD_IMAGE_SIZE> out{};
    const std::size_t size = single_save_file(view, read_directory(view), 5, out);
    ASSERT_EQ(size, fx::FRAME_SIZE + beta.size());
    EXPECT_EQ(fx::Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)),
              fx::make_single_save("BISCPSP00002BETA", beta));
    const std::optional<SingleSave> read = read_single_save(std::span(out).first(size));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fault, Fault::none);
    EXPECT_TRUE(read->save.program);
    EXPECT_TRUE(std::equal(beta.begin(), beta.end(), read->save.bytes.begin(), read->save.bytes.end()));
}

} // namespace
