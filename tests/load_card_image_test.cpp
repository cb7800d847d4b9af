// Loading files of every size into the card image.
#include "gme_builder.h"
#include "rom_extract.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using romsift::CARD_IMAGE_SIZE;

struct LoadCase {
    const char* name;
    std::uintmax_t file_size; // content: byte i is (i % 251) + 1, so never zero
    bool card_sized;
};

std::ostream& operator<<(std::ostream& out, const LoadCase& load_case)
{
    return out << load_case.name;
}

class LoadCardImage : public testing::TestWithParam<LoadCase> {};

std::uint8_t content_byte(std::size_t index)
{
    return static_cast<std::uint8_t>(index % 251 + 1);
}

TEST_P(LoadCardImage, HoldsTheFirstBytesAndWritesNothingBeyond)
{
    const LoadCase& load_case = GetParam();
    const TempDir dir(std::string("load-") + load_case.name);
    const fs::path path = dir.path() / "input.gme";
    // Only the part a card can hold is written; a larger size is made sparse.
    const auto written = static_cast<std::size_t>(std::min<std::uintmax_t>(load_case.file_size, CARD_IMAGE_SIZE));
    {
        std::vector<std::uint8_t> bytes(written);
        for (std::size_t i = 0; i < written; ++i) {
            bytes[i] = content_byte(i);
        }
        ASSERT_TRUE(romsift::fixtures::write_file(path.c_str(), bytes));
        fs::resize_file(path, load_case.file_size);
    }

    // Stale bytes in the buffer show what the loader writes and what it leaves.
    auto buffer = std::make_unique<std::array<std::uint8_t, CARD_IMAGE_SIZE>>();
    buffer->fill(0xEE);
    const std::optional<romsift::LoadedCard> loaded = romsift::load_card_image(path.c_str(), *buffer);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->card_sized, load_case.card_sized);
    EXPECT_EQ(loaded->bytes.data(), buffer->data());
    ASSERT_EQ(loaded->bytes.size(), written);
    for (std::size_t i = 0; i < CARD_IMAGE_SIZE; ++i) {
        const std::uint8_t want = i < written ? content_byte(i) : 0xEE;
        ASSERT_EQ((*buffer)[i], want) << "at index " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, LoadCardImage,
    testing::Values(LoadCase{"Empty", 0, false}, LoadCase{"Short", 6'176, false},
                    LoadCase{"OneShort", CARD_IMAGE_SIZE - 1, false}, LoadCase{"CardSized", CARD_IMAGE_SIZE, true},
                    LoadCase{"OneLonger", CARD_IMAGE_SIZE + 1, false},
                    // Past what 32-bit offsets hold: refused outright without 64-bit file functions.
                    LoadCase{"Sparse2GiB", std::uintmax_t{2} << 30, false},
                    // A size that equals a card's in its low 32 bits.
                    LoadCase{"CardSizePlus4GiB", (std::uintmax_t{1} << 32) + CARD_IMAGE_SIZE, false},
                    LoadCase{"Sparse16GiB", std::uintmax_t{16} << 30, false}),
    [](const testing::TestParamInfo<LoadCase>& row) { return std::string(row.param.name); });

TEST(LoadCardImageFailure, InputsThatAreNotReadableFiles)
{
    const TempDir temp("load-failures");
    const fs::path& dir = temp.path();
    auto card = std::make_unique<std::array<std::uint8_t, CARD_IMAGE_SIZE>>();
    EXPECT_FALSE(romsift::load_card_image((dir / "missing.gme").c_str(), *card));
    EXPECT_FALSE(romsift::load_card_image(dir.c_str(), *card));
    EXPECT_FALSE(romsift::load_card_image("", *card));
}

} // namespace
