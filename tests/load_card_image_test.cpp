// Loading files of every size into the card image.
#include "gme_builder.h"
#include "load_card_image.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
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
        // Where the folder's file system has no holes the file takes its whole size on disk.
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        if (static_cast<std::uintmax_t>(status.st_blocks) * 512 > written + (std::uintmax_t{1} << 20)) {
            const std::string reason = "the temporary folder cannot hold sparse files: " +
                                       std::to_string(status.st_blocks * 512) + " bytes on disk for a " +
                                       std::to_string(load_case.file_size) + "-byte file";
            if (std::getenv("CI") != nullptr) {
                FAIL() << "CI is set, and " << reason; // CI passes no test it did not run
            }
            GTEST_SKIP() << reason;
        }
    }

    // Stale bytes in the buffer show what the loader writes and what it leaves.
    auto buffer = std::make_unique<std::array<std::uint8_t, CARD_IMAGE_SIZE>>();
    buffer->fill(0xEE);
    const romsift::LoadedFile loaded = romsift::load_card_image(path.c_str(), *buffer);
    ASSERT_TRUE(loaded.status.ok()) << loaded.status.error;
    EXPECT_EQ(loaded.card_sized, load_case.card_sized);
    EXPECT_EQ(loaded.bytes.data(), buffer->data());
    ASSERT_EQ(loaded.bytes.size(), written);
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
    // Each with the system's reason, for the message that names it.
    EXPECT_EQ(romsift::load_card_image((dir / "missing.gme").c_str(), *card).status.error, ENOENT);
    EXPECT_EQ(romsift::load_card_image(dir.c_str(), *card).status.error, EISDIR);
    EXPECT_EQ(romsift::load_card_image("", *card).status.error, ENOENT);
}

#if defined(__linux__)
std::size_t open_descriptors()
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Loading closes what it opens, whether it reads the file or fails to.
TEST(LoadCardImageProc, ClosesItsInput)
{
    const TempDir temp("load-closes");
    const fs::path card_path = temp.path() / "card.gme";
    ASSERT_TRUE(romsift::fixtures::write_file(card_path.c_str(), std::vector<std::uint8_t>(CARD_IMAGE_SIZE + 5, 1)));
    auto card = std::make_unique<std::array<std::uint8_t, CARD_IMAGE_SIZE>>();
    const std::size_t before = open_descriptors();
    for (const fs::path& input : {card_path, temp.path()}) { // a card, and a folder that opens but cannot be read
        for (int i = 0; i < 3; ++i) {
            (void)romsift::load_card_image(input.c_str(), *card);
        }
    }
    EXPECT_EQ(open_descriptors(), before);
}

// Files of /proc state a size of 0 and hold bytes: what they hold counts.
TEST(LoadCardImageProc, AFileWhoseStatedSizeIsZeroIsJudgedByWhatItHolds)
{
    auto card = std::make_unique<std::array<std::uint8_t, CARD_IMAGE_SIZE>>();
    ASSERT_EQ(fs::file_size("/proc/self/status"), 0U);
    const romsift::LoadedFile loaded = romsift::load_card_image("/proc/self/status", *card);
    ASSERT_TRUE(loaded.status.ok());
    EXPECT_FALSE(loaded.card_sized);
    ASSERT_GT(loaded.bytes.size(), 0U);
    const std::string_view text(reinterpret_cast<const char*>(loaded.bytes.data()), loaded.bytes.size());
    EXPECT_EQ(text.substr(0, 5), "Name:");
}
#endif

} // namespace
