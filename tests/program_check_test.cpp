// The program header check, on a program the fixture lays out as: title
// frame at 0, one colour icon frame at 0x80, one mono icon frame for the
// file viewer at 0x100, the one-entry icon list at 0x180 (one frame, at
// 0x100), code from 0x188, the entry point at 0x189 (Thumb), and the file
// ending at PROGRAM_END.
#include "program_header.h"
#include "title_frame.h"
#include "gme_builder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using romsift::ProgramProblem;
using romsift::ProgramProblems;

constexpr std::size_t CODE_SIZE = 1'000;
constexpr std::size_t PROGRAM_END = 0x180 + CODE_SIZE;

struct Change {
    std::size_t at;
    std::vector<std::uint8_t> bytes;
};

struct CheckCase {
    const char* name;
    std::vector<Change> changes;
    const char* directory_name; // nullptr: no directory entry
    ProgramProblems want;
    std::size_t length = PROGRAM_END;
};

std::ostream& operator<<(std::ostream& out, const CheckCase& check_case)
{
    return out << check_case.name;
}

// A 32-bit little-endian value as four bytes.
std::vector<std::uint8_t> u32(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8U), static_cast<std::uint8_t>(value >> 16U),
            static_cast<std::uint8_t>(value >> 24U)};
}

class CheckProgram : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckProgram, FindsWhatKeepsItFromRunningOrBeingListed)
{
    const CheckCase& check_case = GetParam();
    fx::Bytes program = fx::make_pocketstation_file("CHECKED", CODE_SIZE, 7);
    for (const Change& change : check_case.changes) {
        std::copy(change.bytes.begin(), change.bytes.end(), program.begin() + static_cast<std::ptrdiff_t>(change.at));
    }
    const ProgramProblems found =
        romsift::check_program(std::span(program).first(check_case.length), check_case.directory_name);
    EXPECT_EQ(found, check_case.want);
}

using P = ProgramProblem;
constexpr std::uint32_t BASE = 0x0200'0000;
const char* const P_NAME = "BISCPSP00001";

INSTANTIATE_TEST_SUITE_P(
    Headers, CheckProgram,
    testing::Values(
        CheckCase{"Sound", {}, P_NAME, {}},
        CheckCase{"SoundWithoutAnEntry", {}, nullptr, {}},
        // No colour frame: the list is read from the viewer's icon frame.
        CheckCase{"IconFlagBelow", {{0x02, {0x10}}}, P_NAME, {P::icon_flag, P::icon_outside}},
        CheckCase{"IconFlagOfThreeFrames", {{0x02, {0x13}}, {0x5C, u32(BASE + 0x289)}, {0x284, u32(BASE + 0x100)}, {0x280, {1, 0}}},
                  P_NAME, {}},
        CheckCase{"IconFlagAbove", {{0x02, {0x14}}}, P_NAME, {P::icon_flag, P::entry_outside, P::icon_outside}},
        CheckCase{"IconFlagHighNibble", {{0x02, {0x21}}}, P_NAME, {P::icon_flag}},
        CheckCase{"NoIconListEntry", {{0x56, {0x00}}}, P_NAME, {P::no_exec_icon}},
        // The entry point: the first byte of the body and the last of the file are in it.
        CheckCase{"EntryAtBodyStart", {{0x5C, u32(BASE + 0x188)}}, P_NAME, {}},
        CheckCase{"EntryInIconList", {{0x5C, u32(BASE + 0x187)}}, P_NAME, {P::entry_outside}},
        CheckCase{"EntryAtLastByteThumb", {{0x5C, u32(BASE + PROGRAM_END - 1)}}, P_NAME, {}},
        CheckCase{"EntryAtFileEnd", {{0x5C, u32(BASE + PROGRAM_END)}}, P_NAME, {P::entry_outside}},
        CheckCase{"EntryBelowTheMapping", {{0x5C, u32(0x188)}}, P_NAME, {P::entry_outside}},
        CheckCase{"EntryFarAbove", {{0x5C, u32(0xFFFF'FFFF)}}, P_NAME, {P::entry_outside}},
        // Regions the header counts move the body: a snapshot, a function table.
        CheckCase{"SnapshotMovesTheBody", {{0x55, {'1'}}}, P_NAME, {P::entry_outside, P::icon_outside}},
        CheckCase{"FunctionTableMovesTheBody", {{0x57, {1}}}, P_NAME, {P::entry_outside, P::icon_outside}},
        CheckCase{"MoreViewerIconsMoveTheBody", {{0x50, {2}}}, P_NAME, {P::entry_outside, P::icon_outside}},
        // Icons: no frames, past the end, or the list itself past the end.
        CheckCase{"IconWithoutFrames", {{0x180, {0, 0}}}, P_NAME, {P::icon_outside}},
        CheckCase{"IconEndingAtFileEnd", {{0x184, u32(BASE + PROGRAM_END - 0x80)}}, P_NAME, {}},
        CheckCase{"IconPastFileEnd", {{0x184, u32(BASE + PROGRAM_END - 0x7F)}}, P_NAME, {P::icon_outside}},
        CheckCase{"IconFramesPastFileEnd", {{0x180, {0xFF, 0xFF}}}, P_NAME, {P::icon_outside}},
        CheckCase{"IconBelowTheMapping", {{0x184, u32(0x100)}}, P_NAME, {P::icon_outside}},
        CheckCase{"IconListPastTheEnd", {{0x56, {0xFF}}}, P_NAME, {P::entry_outside, P::icon_outside}},
        CheckCase{"CutBeforeTheBody", {}, P_NAME, {P::entry_outside, P::icon_outside}, 0x184},
        // The list itself ends exactly where the file does: it is whole; only the entry point is lost.
        CheckCase{"IconListEndingAtFileEnd", {}, P_NAME, {P::entry_outside}, 0x188},
        // The name the PocketStation's menu lists.
        CheckCase{"NameWithHyphen", {}, "BISCPS-00001", {P::name_not_p}},
        CheckCase{"NameTooShort", {}, "BISCPS", {P::name_not_p}},
        CheckCase{"NameLowerCaseP", {}, "BISCPSp00001", {P::name_not_p}},
        CheckCase{"EverythingWrong", {{0x02, {0x00}}, {0x56, {0}}, {0x5C, u32(0)}}, "", {P::icon_flag, P::no_exec_icon,
                  P::entry_outside, P::name_not_p}}),
    [](const testing::TestParamInfo<CheckCase>& row) { return std::string(row.param.name); });

// An "MCX1" program: the 0x800-byte snapshot after its colour icon (0x100
// to 0x900), then the viewer's frame (0x900), the icon list (0x980) and
// the body from 0x988. An entry point in the snapshot is not in the body.
TEST(CheckProgram, AnEntryPointInTheSnapshotIsOutsideTheBody)
{
    fx::Bytes program = fx::make_pocketstation_file("SNAPSHOT", 0x1000, 9);
    program[0x55] = '1';
    const std::vector<std::uint8_t> icon_entry = {1, 0, 0, 0, 0x00, 0x01, 0x00, 0x02}; // one frame at 0x100
    std::copy(icon_entry.begin(), icon_entry.end(), program.begin() + 0x980);
    const auto with_entry = [&](std::uint32_t offset) {
        const std::vector<std::uint8_t> entry = u32(BASE + offset);
        std::copy(entry.begin(), entry.end(), program.begin() + 0x5C);
        return romsift::check_program(program, P_NAME);
    };
    EXPECT_EQ(with_entry(0x401), ProgramProblems{P::entry_outside});
    EXPECT_EQ(with_entry(0x987), ProgramProblems{P::entry_outside});
    EXPECT_EQ(with_entry(0x989), ProgramProblems{});
}

// ---- What a program shows: its title frame and its menu icon ----

TEST(TitleFrame, GivesTheTitlesBytesAndTheIconsPixels)
{
    const fx::Bytes program = fx::make_pocketstation_file("CHECKED", CODE_SIZE, 7);
    const romsift::TitleFrame frame = romsift::read_title_frame(program);
    EXPECT_EQ(std::string(frame.title.begin(), frame.title.begin() + static_cast<std::ptrdiff_t>(frame.title_length)),
              "CHECKED");
    // The fixture's face: a transparent corner, its 0x0842 outline (an eye
    // at 5,5), its 0x13FF face (the middle), its 0x001F cheek (3,8).
    const auto pixel = [&](std::size_t x, std::size_t y) { return frame.palette.at(frame.icon[16 * y + x]); };
    EXPECT_EQ(pixel(0, 0), 0x0000'0000U);
    EXPECT_EQ(pixel(5, 5), 0x1010'10FFU);
    EXPECT_EQ(pixel(8, 8), 0xFFFF'21FFU);
    EXPECT_EQ(pixel(3, 8), 0xFF00'00FFU);
}

TEST(TitleFrame, AFrameCutShortReadsAsZero)
{
    const fx::Bytes program = fx::make_pocketstation_file("CHECKED", CODE_SIZE, 7);
    const romsift::TitleFrame frame = romsift::read_title_frame(std::span(program).first(6));
    EXPECT_EQ(frame.title_length, 2U); // "CH", then the zeros past the end
    EXPECT_EQ(frame.palette.at(frame.icon[16 * 8 + 8]), 0U);
}

// The title as the console shows it: the full-width spaces (0x81 0x40) that
// pad it at the end left out, read character by character, so that a
// two-byte character whose second byte is 0x81 is no space's start.
TEST(TitleFrame, ShownWithoutItsFullWidthPadding)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> title;
        std::size_t shown;
    };
    const std::vector<Case> cases = {
        {"padded", {'T', 'E', 'T', 'R', 'I', 'S', 0x81, 0x40, 0x81, 0x40}, 6},
        {"not padded", {'A', 'B'}, 2},
        {"only padding", {0x81, 0x40, 0x81, 0x40}, 0},
        {"a space inside", {0x81, 0x40, 'A'}, 3},
        {"0x81 as a second byte, then '@'", {0x82, 0x81, 0x40}, 3},
        {"a lead byte cut off at the end", {'A', 0x81}, 2},
    };
    for (const Case& c : cases) {
        romsift::TitleFrame frame;
        std::copy(c.title.begin(), c.title.end(), frame.title.begin());
        frame.title_length = c.title.size();
        EXPECT_EQ(romsift::shown_title(frame).size(), c.shown) << c.what;
    }
}

TEST(MenuIcon, IsTheFirstEntryOfTheIconList)
{
    fx::Bytes program = fx::make_pocketstation_file("CHECKED", CODE_SIZE, 7);
    const std::optional<romsift::MenuIcon> icon = romsift::menu_icon(program);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->frames, 1U);
    ASSERT_EQ(icon->bytes.size(), 128U);
    EXPECT_EQ(icon->bytes.data(), program.data() + 0x100);
    // The fixture's frame: dark in the left column and on the diagonal only.
    for (std::size_t y = 0; y < 32; ++y) {
        for (std::size_t x = 0; x < 32; ++x) {
            EXPECT_EQ(romsift::mono_pixel_dark(icon->bytes, x, y), x == 0 || x == y) << x << "," << y;
        }
    }
    // Three frames, the last ending where the file does.
    const std::vector<std::uint8_t> entry = {3, 0, 0, 0};
    std::copy(entry.begin(), entry.end(), program.begin() + 0x180);
    const std::vector<std::uint8_t> address = u32(static_cast<std::uint32_t>(BASE + PROGRAM_END - std::size_t{3} * 0x80));
    std::copy(address.begin(), address.end(), program.begin() + 0x184);
    const std::optional<romsift::MenuIcon> three = romsift::menu_icon(std::span(program).first(PROGRAM_END));
    ASSERT_TRUE(three);
    EXPECT_EQ(three->frames, 3U);
    EXPECT_EQ(three->bytes.data(), program.data() + PROGRAM_END - std::size_t{3} * 0x80);
}

TEST(MenuIcon, NoneWithoutAnEntryOrOutsideTheFile)
{
    const fx::Bytes program = fx::make_pocketstation_file("CHECKED", CODE_SIZE, 7);
    for (const Change& change : {Change{0x56, {0}}, Change{0x180, {0, 0}}, Change{0x184, u32(BASE + PROGRAM_END - 0x7F)},
                                 Change{0x184, u32(0x100)}}) {
        fx::Bytes changed = program;
        std::copy(change.bytes.begin(), change.bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(change.at));
        EXPECT_FALSE(romsift::menu_icon(std::span(changed).first(PROGRAM_END))) << "at " << change.at;
    }
    EXPECT_FALSE(romsift::menu_icon(std::span(program).first(0x184))); // the list cut off
}

TEST(CheckProgram, TheShortestCutReadsNothingPastItsEnd)
{
    // 96 bytes, as the rule may cut: the header's fields past it read as zero.
    fx::Bytes program(96);
    program[2] = 0x11;
    std::copy_n("MCX0", 4, program.begin() + 0x52);
    EXPECT_EQ(romsift::check_program(program, nullptr), (ProgramProblems{P::no_exec_icon, P::entry_outside}));
}

} // namespace
