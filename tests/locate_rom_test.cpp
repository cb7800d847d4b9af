// The rule on small hand-built card images.
#include "rom_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace std::string_view_literals;
using romsift::CARD_IMAGE_SIZE;

// One run of bytes laid over the zeroed card at a fixed offset. A literal with a zero byte inside
// needs the sv suffix: "MC\0X0" taken as a plain C string would end at its first zero and patch
// only "MC".
struct Patch {
    std::size_t offset;
    std::string_view bytes;
};

// The range is inclusive at both ends. An identifier at 1'000 gives rom_start 1'000 - 82 = 918;
// with last_data 1'003 that is 86 bytes, and padded_length rounds up to the next multiple of 16,
// here 96.
struct Expected {
    std::size_t rom_start;
    std::size_t last_data;
    std::size_t padded_length;
};

struct RuleCase {
    const char* name;
    // cppcheck-suppress unusedStructMember ; read through a structured binding
    std::vector<Patch> patches; // written over an all-zero card image
    // std::nullopt means that no ROM may be found in the card.
    std::optional<Expected> expected;
};

constexpr std::size_t END = CARD_IMAGE_SIZE;

// GoogleTest prints a parameter through this; without it a failing row would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const RuleCase& rule_case)
{
    return out << rule_case.name;
}

// The rule sees only the loaded bytes: each card is tried whole, and as the
// shortest prefix that holds every patch with identifiers and non-zero bytes
// beyond it, which must change nothing.
enum class Loaded { whole_card, prefix_then_noise };

class LocateRom : public testing::TestWithParam<std::tuple<RuleCase, Loaded>> {};

// Builds the card from the patches, compares the located range with the row, then builds the image
// over old bytes and checks it region by region: copied data, zero padding, and the untouched
// rest.
TEST_P(LocateRom, FindsTheRomAndBuildsItsImage)
{
    const auto& [rule_case, loaded] = GetParam();
    // make_unique value-initializes the array, so every byte that no patch covers is zero.
    auto buffer = std::make_unique<std::array<std::uint8_t, CARD_IMAGE_SIZE>>();
    std::size_t prefix = 0;
    for (const Patch& patch : rule_case.patches) {
        // Stops the test before a mistyped offset could make the copy run past the buffer. A patch
        // may end exactly at END.
        ASSERT_LE(patch.offset + patch.bytes.size(), END);
        std::copy(patch.bytes.begin(), patch.bytes.end(), buffer->begin() + static_cast<std::ptrdiff_t>(patch.offset));
        // The maximum keeps the furthest patch end, so a row may list its patches in any order.
        // With no patches the prefix stays 0 and the view is empty.
        prefix = std::max(prefix, patch.offset + patch.bytes.size());
    }
    if (loaded == Loaded::whole_card) {
        prefix = END;
    }
    // Does nothing for a whole card, where prefix is already END.
    for (std::size_t i = prefix; i < END; ++i) {
        (*buffer)[i] = static_cast<std::uint8_t>("MCX0"[i % 4]);
    }
    const romsift::ByteView card(buffer->data(), prefix);

    const std::optional<romsift::RomLocation> location = romsift::locate_rom(card);
    // Has to be an ASSERT: past this point a found location guarantees that the row's expected
    // value, dereferenced below, is there.
    ASSERT_EQ(location.has_value(), rule_case.expected.has_value());
    if (!location) {
        return;
    }
    const Expected& expected = *rule_case.expected;
    EXPECT_EQ(location->rom_start, expected.rom_start);
    EXPECT_EQ(location->last_data, expected.last_data);

    // A ROM buffer full of old bytes shows that the pad bytes are written too.
    auto rom = std::make_unique<std::array<std::uint8_t, CARD_IMAGE_SIZE>>();
    rom->fill(0xAA);
    const std::size_t padded_length = romsift::build_rom_image(card, *location, *rom);
    // Also an ASSERT, because the checks below use padded_length as the end of a range in the
    // buffer.
    ASSERT_EQ(padded_length, expected.padded_length);

    const std::size_t rom_length = expected.last_data - expected.rom_start + 1;
    const std::vector<std::uint8_t> want_copied(card.begin() + static_cast<std::ptrdiff_t>(expected.rom_start),
                                                card.begin() + static_cast<std::ptrdiff_t>(expected.last_data + 1));
    EXPECT_EQ(std::vector<std::uint8_t>(rom->begin(), rom->begin() + static_cast<std::ptrdiff_t>(rom_length)),
              want_copied);
    // When the length is already a multiple of 16, as with 160, this range is empty and the check
    // holds trivially.
    EXPECT_TRUE(std::all_of(rom->begin() + static_cast<std::ptrdiff_t>(rom_length),
                            rom->begin() + static_cast<std::ptrdiff_t>(padded_length),
                            [](std::uint8_t byte) { return byte == 0; }));
    // The identifier sits 0x52 (82) bytes into the image, the same distance by which rom_start
    // precedes it on the card.
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(rom->data()) + 0x52, 4), "MCX0");
    EXPECT_NE((*rom)[rom_length - 1], 0);
    // Nothing past the padded length is written.
    EXPECT_TRUE(padded_length == END || (*rom)[padded_length] == 0xAA);
}

// Only a full identifier sets the start, but any non-zero byte after it can move the end. In
// NearMissAfterRealId, "MCX1" leaves the start at 918 yet extends the data to 2'003: 1'086 bytes,
// padded to 1'088.
const std::array RULE_CASES{
        // The identifier's "0" is the last non-zero byte: 86 bytes, padded to 96.
        RuleCase{"IdIsLastData", {{1'000, "MCX0"}}, Expected{918, 1'003, 96}},
        RuleCase{"IdAtVeryEnd", {{END - 4, "MCX0"}}, Expected{END - 86, END - 1, 96}},
        RuleCase{"HeaderBytesBeforeIdAreCopied", {{918, "SC"}, {1'000, "MCX0"}}, Expected{918, 1'003, 96}},
        RuleCase{"LengthAlreadyAligned", {{1'000, "MCX0"}, {1'077, "\x01"}}, Expected{918, 1'077, 160}},
        RuleCase{"LengthOnePastAlignment", {{1'000, "MCX0"}, {1'078, "\x01"}}, Expected{918, 1'078, 176}},
        RuleCase{"TrailingZerosAreDropped", {{1'000, "MCX0"}, {1'100, "ab\0\0\0\0"sv}}, Expected{918, 1'101, 192}},
        RuleCase{"ZerosInsideRangeAreKept", {{1'000, "MCX0\0\0\0x"sv}}, Expected{918, 1'007, 96}},
        RuleCase{"DataAfterTheFileIsIncluded", {{5'000, "MCX0"}, {END - 1, "\x7F"}}, Expected{4'918, END - 1, 130'064}},
        RuleCase{"LaterOfTwoIdsWins", {{1'000, "MCX0"}, {5'000, "MCX0"}, {6'000, "z"}}, Expected{4'918, 6'000, 1'088}},
        RuleCase{"IdInsideTheGmeHeaderCounts", {{100, "MCX0"}}, Expected{18, 103, 96}},
        RuleCase{"HeaderStartsAtCardStart", {{82, "MCX0"}}, Expected{0, 85, 96}},
        RuleCase{"OverlappingCandidates", {{1'000, "MMCX0"}}, Expected{919, 1'004, 96}},
        RuleCase{"NearMissAfterRealId", {{1'000, "MCX0"}, {2'000, "MCX1"}}, Expected{918, 2'003, 1'088}},
        RuleCase{"AllZero", {}, std::nullopt},
        RuleCase{"LowerCase", {{1'000, "mcx0"}}, std::nullopt},
        RuleCase{"OtherDigit", {{1'000, "MCX1"}}, std::nullopt},
        RuleCase{"LetterO", {{1'000, "MCXO"}}, std::nullopt},
        RuleCase{"SplitByZero", {{1'000, "MC\0X0"sv}}, std::nullopt},
        RuleCase{"IdCutOffAtCardEnd", {{END - 3, "MCX"}}, std::nullopt},
        RuleCase{"NonZeroButNoId", {{0, "\xFF"}, {END - 1, "\xFF"}}, std::nullopt},
        // Too close to the start for the 82 header bytes: not a real file.
        RuleCase{"IdTooCloseToStart", {{81, "MCX0"}}, std::nullopt},
        RuleCase{"IdAtCardStart", {{0, "MCX0"}, {3'000, "data"}}, std::nullopt},
        // "MCX" followed by zero bytes is no identifier.
        RuleCase{"IdCutShortByZeros", {{END - 100, "x"}, {END - 50, "MCX"}}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cards, LocateRom,
                         testing::Combine(testing::ValuesIn(RULE_CASES),
                                          testing::Values(Loaded::whole_card, Loaded::prefix_then_noise)),
                         [](const testing::TestParamInfo<std::tuple<RuleCase, Loaded>>& row) {
                             // Each row runs in both modes, so the suffix keeps the test names
                             // unique, as in AllZero and AllZero_Prefix.
                             return std::string(std::get<0>(row.param).name)
                                    + (std::get<1>(row.param) == Loaded::whole_card ? "" : "_Prefix");
                         });

} // namespace
