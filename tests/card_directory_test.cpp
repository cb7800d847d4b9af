// The card directory reader on cards built by the fixtures: which file holds
// a card, each block's state and save, and the problems it notes.
#include "card_directory.h"
#include "sample_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using romsift::BlockState;

// A block's state in one letter: F, M, L in use; f, m, l deleted; . free; ? unknown.
char letter(BlockState state)
{
    switch (state) {
    case BlockState::free: return '.';
    case BlockState::first: return 'F';
    case BlockState::middle: return 'M';
    case BlockState::last: return 'L';
    case BlockState::deleted_first: return 'f';
    case BlockState::deleted_middle: return 'm';
    case BlockState::deleted_last: return 'l';
    case BlockState::unknown: return '?';
    }
    // Reached only by a value outside the eight states. No expected string holds this letter, so
    // such a state fails the comparison instead of passing for a real one.
    return '!';
}

struct DirectoryCase {
    const char* card;   // a name from fx::directory_cards()
    std::size_t offset; // of the card in the file
    std::string states; // blocks 1 to 15
    // One number per block: the block where its save begins, counted from 1, or 0 for a block in
    // no save.
    std::vector<int> saves;
    // Compared for equality, so a row fails on an extra problem as well as on a missing one.
    unsigned problems;
};

// GoogleTest prints a failing row through this operator; without it the report would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const DirectoryCase& directory_case)
{
    return out << directory_case.card;
}

// The cards are built once, at the first call, and the reference stays valid for the rest of the
// run. A misspelled name throws, so it cannot pass for a card that holds nothing.
const fx::Bytes& card_named(const std::string& name)
{
    static const std::vector<fx::SampleCard> cards = fx::directory_cards();
    const auto found = std::find_if(cards.begin(), cards.end(), [&](const fx::SampleCard& card) { return card.name == name; });
    if (found == cards.end()) {
        throw std::invalid_argument("no directory card named " + name);
    }
    return found->bytes;
}

class ReadCardDirectory : public testing::TestWithParam<DirectoryCase> {};

TEST_P(ReadCardDirectory, ReadsStatesChainsAndProblems)
{
    const DirectoryCase& want = GetParam();
    const std::optional<romsift::CardDirectory> directory = romsift::read_card_directory(card_named(want.card));
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(directory->card_offset, want.offset);
    std::string states;
    std::vector<int> saves;
    // Entry 0 describes block 1, so the letter at position i of the string belongs to block i + 1.
    for (const romsift::DirectoryEntry& entry : directory->blocks) {
        states.push_back(letter(entry.state));
        saves.push_back(entry.save);
    }
    EXPECT_EQ(states, want.states);
    EXPECT_EQ(saves, want.saves);
    EXPECT_EQ(directory->problems, want.problems);
}

using namespace romsift;
// Blocks 1 and 2 form the save that begins at block 1, block 3 is a save of its own, and the other
// twelve belong to none.
const std::vector<int> PROGRAM_THEN_SAVE{1, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// In program-split the first save goes on from block 1 to block 3, around the save in block 2,
// which gives FFL with 1, 2, 1. A deleted save keeps its numbers. In next-out-of-range block 1
// leads to no block, so block 2 still reads as a last block but has save number 0.
INSTANTIATE_TEST_SUITE_P(
    Cards, ReadCardDirectory,
    testing::Values(
        DirectoryCase{"program-alone.gme", GME_HEADER_SIZE, "FL.............", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        DirectoryCase{"program-then-save.gme", GME_HEADER_SIZE, "FLF............", PROGRAM_THEN_SAVE, 0},
        DirectoryCase{"program-then-save.mcr", 0, "FLF............", PROGRAM_THEN_SAVE, 0},
        DirectoryCase{"program-split.gme", GME_HEADER_SIZE, "FFL............", {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        DirectoryCase{"program-out-of-order.gme", GME_HEADER_SIZE, "FLM............", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        DirectoryCase{"program-deleted.gme", GME_HEADER_SIZE, "fl.............", {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
        DirectoryCase{"program-without-entry.gme", GME_HEADER_SIZE, "...............", std::vector<int>(15, 0), 0},
        DirectoryCase{"chain-loops.gme", GME_HEADER_SIZE, "FLF............", PROGRAM_THEN_SAVE, chain_loops},
        DirectoryCase{"next-out-of-range.gme", GME_HEADER_SIZE, "FLF............", {1, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                      next_out_of_range},
        DirectoryCase{"chain-shared.gme", GME_HEADER_SIZE, "FLF............", PROGRAM_THEN_SAVE, chain_shared},
        DirectoryCase{"bad-checksum.gme", GME_HEADER_SIZE, "FLF............", PROGRAM_THEN_SAVE, entry_checksum},
        DirectoryCase{"unknown-state.gme", GME_HEADER_SIZE, "FLF.....?......", PROGRAM_THEN_SAVE, unknown_state}),
    [](const testing::TestParamInfo<DirectoryCase>& row) {
        // GoogleTest takes only letters, digits and underscores here, so program-split.gme becomes
        // program_split_gme. The extension stays in the name because two rows differ in nothing
        // else, and names must be unique. The cast matters as isalnum is undefined for negative
        // values.
        std::string name = row.param.card;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(ReadCardDirectory, FindsACardOnlyWhereOneBelongs)
{
    const fx::Bytes gme = card_named("program-then-save.gme");
    // The same card without the header in front of it, so both forms are tested with equal
    // contents.
    const fx::Bytes raw(gme.begin() + GME_HEADER_SIZE, gme.end());
    EXPECT_TRUE(read_card_directory(gme));
    EXPECT_TRUE(read_card_directory(raw));
    // Other sizes: cut short, one byte longer, empty.
    EXPECT_FALSE(read_card_directory(CardBytes(gme).first(gme.size() - 1)));
    EXPECT_FALSE(read_card_directory(CardBytes(raw).first(raw.size() - 1)));
    EXPECT_FALSE(read_card_directory(CardBytes()));
    fx::Bytes longer = raw;
    longer.push_back(0);
    EXPECT_FALSE(read_card_directory(longer));
    // The right size without "MC" where the card starts.
    fx::Bytes no_mark = gme;
    // Only the second letter of the mark changes, so a reader that looked at the "M" alone would
    // fail here.
    no_mark[GME_HEADER_SIZE + 1] = 'D';
    EXPECT_FALSE(read_card_directory(no_mark));
    EXPECT_FALSE(read_card_directory(fx::Bytes(CARD_IMAGE_SIZE, 0)));
}

TEST(ReadCardDirectory, ReadsTheFileNameAndSizeAndNotesABadHeader)
{
    fx::Bytes raw = card_named("program-then-save.mcr");
    std::optional<CardDirectory> directory = read_card_directory(raw);
    ASSERT_TRUE(directory);
    EXPECT_STREQ(directory->blocks[0].file_name.data(), "BESCPS-00010PROGRAM");
    EXPECT_EQ(directory->blocks[0].save_size, 2U * BLOCK_SIZE);
    // The link counts blocks from 0: the value 1 means block 2, which is blocks[1] and ends the
    // chain.
    EXPECT_EQ(directory->blocks[0].next_block, 1U);
    EXPECT_EQ(directory->blocks[1].next_block, NO_NEXT_BLOCK);
    raw[5] = 1; // in the header frame, after "MC"
    directory = read_card_directory(raw);
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->problems, header_checksum);
    // A file name that fills its field to the check byte stays terminated.
    std::fill_n(raw.begin() + 128 + 10, 117, std::uint8_t{'A'});
    // The fill covers bytes 10 to 126 of the 128-byte frame of block 1 and leaves the check byte
    // at 127 untouched.
    directory = read_card_directory(raw);
    ASSERT_TRUE(directory);
    EXPECT_EQ(std::string(directory->blocks[0].file_name.data()), std::string(21, 'A'));
}

TEST(ReadCardDirectory, AnyDirectoryBytesGiveAnAnswer)
{
    // Every block's entry naming a pseudo-random next block and state: chains
    // that loop and cross in every way end, and every save is a real block.
    fx::Bytes raw(CARD_SIZE);
    raw[0] = 'M';
    raw[1] = 'C';
    // A fixed seed gives the same 2000 directories on every run, so a failure can be repeated. The
    // unsigned product below wraps, which is well defined.
    std::uint32_t seed = 1;
    for (int round = 0; round < 2000; ++round) {
        for (std::size_t block = 1; block <= SAVE_BLOCKS; ++block) {
            seed = seed * 1'103'515'245U + 12'345U;
            // Frame 0 is the header, so the entry of block n is frame n.
            const std::size_t entry = block * FRAME_SIZE;
            const std::array<std::uint8_t, 8> states{0x51, 0x52, 0x53, 0xA0, 0xA1, 0xA2, 0xA3, 0x00};
            // State and link come from higher bits of the seed, since the lowest bits of such a
            // generator repeat after a few steps.
            raw[entry] = states[(seed >> 8) % states.size()];
            // Values 0 to 14 name blocks 1 to 15, 15 is one past the last block, and 16 is turned
            // into two 0xFF bytes below.
            raw[entry + 8] = static_cast<std::uint8_t>((seed >> 16) % 17);
            // The high byte has to be set first: the next line overwrites the 16 that both of them
            // test for.
            raw[entry + 9] = raw[entry + 8] == 16 ? 0xFF : 0;
            raw[entry + 8] = raw[entry + 8] == 16 ? 0xFF : raw[entry + 8];
        }
        const std::optional<CardDirectory> directory = read_card_directory(raw);
        ASSERT_TRUE(directory);
        for (const DirectoryEntry& entry : directory->blocks) {
            ASSERT_LE(entry.save, SAVE_BLOCKS);
        }
    }
}

} // namespace
