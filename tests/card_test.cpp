// The card module on cards built by the fixtures: which files hold a card,
// each block's state and save, the directory's problems, and what the
// rule's cut holds in card terms (the notes the page shows).
#include "card_report.h"
#include "sample_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace romsift;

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
    // Falls through to here only for a value that is none of the eight states; the mark appears in
    // no expected string.
    return '!';
}

// Writes a flag set as the names of its flags, in table order with one space between them, so that
// a failed comparison shows words instead of bits. An empty set gives an empty string. A flag that
// the table lacked would vanish from both sides of a comparison, which is why the tables have
// tests of their own below.
template <typename Flag, std::size_t N>
std::string names(FlagSet<Flag> flags, const std::array<FlagName<Flag>, N>& table)
{
    std::string text;
    for (const FlagName<Flag>& named : table) {
        if (flags.has(named.flag)) {
            text += text.empty() ? "" : " ";
            text += named.name;
        }
    }
    return text;
}

// Copies the list into a vector, which GoogleTest can compare and print element by element.
std::vector<int> numbers(const BlockList& list)
{
    // The iterators do not convert to int, so the braces choose the vector's range constructor and
    // not a list of two elements.
    return {list.view().begin(), list.view().end()};
}

// Looks through four sets of fixture cards joined into one list. The reference points into a
// static vector and stays valid for the rest of the run.
const fx::Bytes& card_named(const std::string& name)
{
    // The lambda runs once, at the first call, so the many rows and tests share one build of the
    // cards.
    static const std::vector<fx::SampleCard> cards = [] {
        std::vector<fx::SampleCard> all = fx::directory_cards();
        for (auto&& more : {fx::damaged_cards(), fx::faulty_program_cards(), fx::sample_cards()}) {
            all.insert(all.end(), more.begin(), more.end());
        }
        return all;
    }();
    // The first match wins: were a name in two sets, the card from directory_cards would be the
    // one returned.
    const auto found = std::find_if(cards.begin(), cards.end(), [&](const fx::SampleCard& card) { return card.name == name; });
    if (found == cards.end()) {
        throw std::invalid_argument("no sample card named " + name);
    }
    return found->bytes;
}

// What the fixture built, and what the module must say of it.
struct CardCase {
    const char* card;
    CardForm form;
    std::string states; // blocks 1 to 15, as letter() writes them
    std::string saves;  // each block's save's first block, in hexadecimal; '.' for none
    DirectoryProblems problems;
    CardNotes notes;
    std::vector<int> program_blocks; // in chain order
    std::vector<int> other_blocks;   // in the .bin, not the program's
    // Empty by default, so that only the rows about a faulty program header have to give it.
    ProgramProblems program_problems = {};
};

// Keeps a failure report to the card's name instead of a dump of the row's bytes.
std::ostream& operator<<(std::ostream& out, const CardCase& card_case)
{
    return out << card_case.card;
}

class ReportCard : public testing::TestWithParam<CardCase> {};

// Takes the same steps for each row: find the program, build the .bin from that cut, then report
// on the file and the .bin together. Flag sets are compared by name and block lists by number, so
// a wrong answer can be read straight from the failure.
TEST_P(ReportCard, ReadsTheDirectoryAndExplainsTheCut)
{
    const CardCase& want = GetParam();
    const fx::Bytes& file = card_named(want.card);
    const std::optional<RomLocation> cut = locate_rom(file);
    // Stops the row here when nothing was found, since the cut is dereferenced below.
    ASSERT_TRUE(cut.has_value());
    // As large as a whole .gme. build_rom_image returns how much of it is in use, and only that
    // part is handed to report_card; the zeros behind it are not part of the .bin.
    std::array<std::uint8_t, CARD_IMAGE_SIZE> bin{};
    const std::size_t bin_length = build_rom_image(file, *cut, bin);
    // The second argument says that the file is whole; with false the report holds no card, as a
    // later test checks.
    const CardReport report = report_card(file, true, cut, std::span(bin).first(bin_length));

    ASSERT_TRUE(report.card.has_value());
    EXPECT_EQ(report.card->form, want.form);
    std::string states;
    std::string saves;
    for (const DirectoryEntry& entry : report.directory.blocks) {
        states.push_back(letter(entry.state));
        // One digit keeps each block at its own position in the string: a save that begins in
        // block 10 shows as a, one in block 15 as f. Zero means that the block is in no save, so
        // the digit 0 never appears.
        saves.push_back(entry.save_first == 0 ? '.' : "0123456789abcdef"[entry.save_first]);
    }
    EXPECT_EQ(states, want.states);
    EXPECT_EQ(saves, want.saves);
    EXPECT_EQ(names(report.directory.problems, DIRECTORY_PROBLEM_NAMES), names(want.problems, DIRECTORY_PROBLEM_NAMES));
    EXPECT_EQ(names(report.notes, CARD_NOTE_NAMES), names(want.notes, CARD_NOTE_NAMES));
    // Order counts here: program-out-of-order must give 1, 3, 2, the way its chain runs, and not
    // the blocks sorted.
    EXPECT_EQ(numbers(report.program_blocks), want.program_blocks);
    EXPECT_EQ(numbers(report.other_blocks), want.other_blocks);
    EXPECT_EQ(names(report.program_problems, PROGRAM_PROBLEM_NAMES), names(want.program_problems, PROGRAM_PROBLEM_NAMES));
}

using P = DirectoryProblem;
using N = CardNote;
const std::string THEN_SAVE_STATES = "FLF............";
// Blocks 1 and 2 belong to the save that begins in block 1, and block 3 begins its own.
const std::string THEN_SAVE_SAVES = "113............";
// Expected of each damaged card: its directory has a problem, and its .bin holds blocks beyond the
// program's.
const CardNotes DAMAGED = {N::bad_directory, N::other_blocks};

// A card of the "damaged" set: the program in blocks 1 and 2, another save in 3.
CardCase damaged(const char* card, DirectoryProblems problems, std::string states = THEN_SAVE_STATES,
                 std::string saves = THEN_SAVE_SAVES, std::vector<int> program = {1, 2}, std::vector<int> others = {3})
{
    // The defaults describe the undamaged layout, so a row names only what its damage changes.
    // Most rows differ in the problem alone or in one state letter, while the two with a link out
    // of range also lose block 2 from the program.
    return {card, CardForm::gme, std::move(states), std::move(saves), problems, DAMAGED, std::move(program), std::move(others)};
}

// A card of the "faulty" set: a sound card, the program's header at fault.
CardCase faulty(const char* card, ProgramProblem problem)
{
    // The directory is sound and there are no notes, so exactly one program problem may appear. A
    // check that also fired on a neighbouring fault would fail the row.
    return {card, CardForm::gme, "FL.............", "11.............", {}, {}, {1, 2}, {}, {problem}};
}

// When block 1 links out of range, the program shrinks to block 1. Block 2 then belongs to no
// save, which makes it a stray block, and the stated size no longer matches the chain: three
// problems from one bad link. In deleted-stale-links, blocks 5 and 8 make one deleted save, and
// block 7 is free and in no save, yet it counts among the other blocks because the .bin holds it
// too.
INSTANTIATE_TEST_SUITE_P(
    Cards, ReportCard,
    testing::Values(
        // Sound directories.
        CardCase{"program-alone.gme", CardForm::gme, "FL.............", "11.............", {}, {}, {1, 2}, {}},
        CardCase{"program-then-save.gme", CardForm::gme, THEN_SAVE_STATES, THEN_SAVE_SAVES, {}, {N::other_blocks}, {1, 2}, {3}},
        CardCase{"program-then-save.mcr", CardForm::raw, THEN_SAVE_STATES, THEN_SAVE_SAVES, {}, {N::other_blocks}, {1, 2}, {3}},
        CardCase{"program-then-save.vgs", CardForm::vgs, THEN_SAVE_STATES, THEN_SAVE_SAVES, {}, {N::other_blocks}, {1, 2}, {3}},
        CardCase{"program-then-save.vmp", CardForm::vmp, THEN_SAVE_STATES, THEN_SAVE_SAVES, {}, {N::other_blocks}, {1, 2}, {3}},
        CardCase{"program-split.gme", CardForm::gme, "FFL............", "121............", {},
                 {N::not_in_order, N::other_blocks}, {1, 3}, {2}},
        CardCase{"program-out-of-order.gme", CardForm::gme, "FLM............", "111............", {}, {N::not_in_order},
                 {1, 3, 2}, {}},
        CardCase{"program-deleted.gme", CardForm::gme, "fl.............", "11.............", {}, {N::deleted}, {1, 2}, {}},
        CardCase{"program-without-entry.gme", CardForm::gme, "...............", "...............", {}, {N::no_entry}, {}, {}},
        CardCase{"deleted-three-blocks.gme", CardForm::gme, "FLfml..........", "11333..........", {}, {N::other_blocks},
                 {1, 2}, {3, 4, 5}},
        CardCase{"deleted-into-live.gme", CardForm::gme, "FLf............", "113............", {}, {N::other_blocks},
                 {1, 2}, {3}},
        CardCase{"deleted-into-free.gme", CardForm::gme, "FLf............", "113............", {}, {N::other_blocks},
                 {1, 2}, {3}},
        CardCase{"deleted-stale-links.gme", CardForm::gme, "FLffff.l.......", "113456.5.......", {}, {N::other_blocks},
                 {1, 2}, {3, 4, 5, 6, 7, 8}},
        // Damaged directories, one way each.
        damaged("bad-header-check-byte.gme", {P::header_check_byte}),
        damaged("bad-entry-check-byte.gme", {P::entry_check_byte}),
        damaged("unknown-state.gme", {P::unknown_state}, "FLF.....?......"),
        damaged("next-out-of-range.gme", {P::next_out_of_range, P::stray_block, P::size_mismatch}, THEN_SAVE_STATES,
                "1.3............", {1}, {2, 3}),
        damaged("next-one-past-the-end.gme", {P::next_out_of_range, P::stray_block, P::size_mismatch}, THEN_SAVE_STATES,
                "1.3............", {1}, {2, 3}),
        damaged("chain-loops.gme", {P::chain_loops}, "FMF............"),
        damaged("chain-shared.gme", {P::chain_shared}),
        damaged("chain-into-first.gme", {P::chain_shared}),
        damaged("chain-into-later-first.gme", {P::chain_shared}, "FMF............"),
        damaged("chain-into-free.gme", {P::chain_enters_free}, "FMF............"),
        damaged("ends-on-middle.gme", {P::ends_on_middle}, "FMF............"),
        damaged("last-links-on.gme", {P::last_links_on}),
        damaged("stray-block.gme", {P::stray_block}, "FLF.L.........."),
        damaged("size-mismatch.gme", {P::size_mismatch}),
        damaged("bad-broken-list-check-byte.gme", {P::broken_list_check_byte}),
        damaged("broken-frame-outside.gme", {P::broken_frame_outside}),
        // Programs whose header will not run or be listed.
        faulty("icon-flag.gme", ProgramProblem::icon_flag),
        faulty("no-exec-icon.gme", ProgramProblem::no_exec_icon),
        faulty("entry-outside.gme", ProgramProblem::entry_outside),
        faulty("icon-outside.gme", ProgramProblem::icon_outside),
        faulty("name-not-p.gme", ProgramProblem::name_not_p)),
    [](const testing::TestParamInfo<CardCase>& row) {
        // Test names may hold only letters, digits and underscores, and must differ. With the
        // extension kept, program-then-save gives four names, from program_then_save_gme to
        // program_then_save_vmp.
        std::string name = row.param.card;
        std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(ReportCard, TheRealisticCardsHoldSoundPrograms)
{
    for (const fx::SampleCard& sample : fx::sample_cards()) {
        // The claim is about realistic cards only; the adversarial samples are passed over without
        // any check.
        if (sample.adversarial) {
            continue;
        }
        const std::optional<RomLocation> cut = locate_rom(sample.bytes);
        ASSERT_TRUE(cut) << sample.name;
        // A new zeroed buffer for each card, so no byte of the card before can reach this report.
        std::array<std::uint8_t, CARD_IMAGE_SIZE> bin{};
        const std::size_t length = build_rom_image(sample.bytes, *cut, bin);
        const CardReport report = report_card(sample.bytes, true, cut, std::span(bin).first(length));
        EXPECT_TRUE(report.program_problems.empty()) << sample.name;
        EXPECT_TRUE(report.directory.problems.empty()) << sample.name;
    }
}

// File, cut and .bin are those of a sound card that does have a note in the table above. The flag
// is the only thing that differs, so the empty report must come from it.
TEST(ReportCard, AFileThatIsNotWholeHoldsNoCard)
{
    const fx::Bytes& file = card_named("program-then-save.gme");
    const std::optional<RomLocation> cut = locate_rom(file);
    ASSERT_TRUE(cut);
    std::array<std::uint8_t, CARD_IMAGE_SIZE> bin{};
    const std::size_t length = build_rom_image(file, *cut, bin);
    const CardReport report = report_card(file, false, cut, std::span(bin).first(length));
    EXPECT_FALSE(report.card);
    EXPECT_TRUE(report.notes.empty());
    EXPECT_TRUE(report.program_problems.empty());
}

// ---- Which files hold a card ----

struct FormCase {
    // Used as the test's name without any replacing, so it may hold only letters and digits.
    const char* name;
    fx::Bytes file;
    // Empty when the file must be refused.
    std::optional<CardForm> form;
};

std::ostream& operator<<(std::ostream& out, const FormCase& form_case)
{
    return out << form_case.name;
}

// Works on its own copy, so one card can serve many rows. The bytes are overwritten and never
// inserted: the size stays as it was and the text must fit between at and the end.
fx::Bytes with_bytes(fx::Bytes bytes, std::size_t at, std::string_view text)
{
    std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
}

// Cuts bytes off the end, or adds zeros there. The start, with its marks, is unchanged, so a row
// built with it is refused for its size alone.
fx::Bytes resized(fx::Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// All rows come from one card in its four forms, each then changed in one respect. AC and MB spoil
// one letter of the card's mark at a time, so neither letter can go unchecked. A .vgs or .vmp also
// needs the mark in its own header, while a .gme is accepted without one.
std::vector<FormCase> form_cases()
{
    const fx::Bytes card = card_named("program-then-save.mcr");
    const fx::Bytes gme = fx::make_gme(card);
    const fx::Bytes vgs = fx::make_vgs(card);
    const fx::Bytes vmp = fx::make_vmp(card);
    const auto none = std::nullopt;
    // The zero text needs its length of 3 spelled out: a string_view made from the literal alone
    // would end at the first zero byte and change nothing.
    return {
        {"Raw", card, CardForm::raw},
        {"Gme", gme, CardForm::gme},
        {"Vgs", vgs, CardForm::vgs},
        {"Vmp", vmp, CardForm::vmp},
        // A .gme's header is not needed: many files named .gme are raw cards
        // with a header that is not one.
        {"GmeWithoutItsText", with_bytes(gme, 0, std::string_view("\0\0\0", 3)), CardForm::gme},
        {"RawOneByteShort", resized(card, CARD_SIZE - 1), none},
        {"RawOneByteLong", resized(card, CARD_SIZE + 1), none},
        {"GmeOneByteShort", resized(gme, CARD_IMAGE_SIZE - 1), none},
        {"GmeOneByteLong", resized(gme, CARD_IMAGE_SIZE + 1), none},
        {"VgsOneByteLong", resized(vgs, vgs.size() + 1), none},
        {"VmpOneByteShort", resized(vmp, vmp.size() - 1), none},
        {"Empty", {}, none},
        {"RawStartingAC", with_bytes(card, 0, "AC"), none},
        {"RawStartingMB", with_bytes(card, 0, "MB"), none},
        {"GmeCardStartingAC", with_bytes(gme, GME_HEADER_SIZE, "AC"), none},
        {"GmeCardStartingMB", with_bytes(gme, GME_HEADER_SIZE, "MB"), none},
        {"VgsCardStartingMB", with_bytes(vgs, VGS_HEADER_SIZE, "MB"), none},
        {"VgsWithoutItsMark", with_bytes(vgs, 0, "VgsN"), none},
        {"VmpWithoutItsMark", with_bytes(vmp, 0, "PMV"), none},
        {"VmpCardStartingAC", with_bytes(vmp, VMP_HEADER_SIZE, "AC"), none},
        {"AllZeroGme", fx::Bytes(CARD_IMAGE_SIZE), none},
    };
}

class FindCard : public testing::TestWithParam<FormCase> {};

TEST_P(FindCard, TellsTheFormBySizeAndContent)
{
    const FormCase& want = GetParam();
    const std::optional<CardFile> found = find_card(want.file);
    // Settles both directions at once: a card found where none belongs, and one missed. After it,
    // a found card means that want.form has a value to compare with.
    ASSERT_EQ(found.has_value(), want.form.has_value());
    if (found) {
        EXPECT_EQ(found->form, *want.form);
        // In each of the four forms the card is the last CARD_SIZE bytes of the file. For a raw
        // card that gives 0, for a .gme the size of its header.
        EXPECT_EQ(found->card_offset, want.file.size() - CARD_SIZE);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FindCard, testing::ValuesIn(form_cases()),
                         [](const testing::TestParamInfo<FormCase>& row) { return std::string(row.param.name); });

// ---- Details of the directory ----

TEST(ReadDirectory, AHeaderCheckByteWrongByAnyAmountIsAProblem)
{
    fx::Bytes card = card_named("program-alone.gme");
    // read_directory takes the card itself, so the .gme header has to go first; CHECK_BYTE then
    // counts from the card's start.
    card.erase(card.begin(), card.begin() + GME_HEADER_SIZE);
    // Shows that the card starts without a problem, so whatever the loop finds comes from the
    // changed byte.
    ASSERT_TRUE(read_directory(card).problems.empty());
    const std::uint8_t right = card[CHECK_BYTE];
    // Together the 255 steps give each wrong value once. A step of 0 or 256 would bring back the
    // right one.
    for (int delta = 1; delta < 256; ++delta) {
        // The cast wraps past 255: a right byte of 250 with a delta of 10 becomes 4.
        card[CHECK_BYTE] = static_cast<std::uint8_t>(right + delta);
        EXPECT_EQ(read_directory(card).problems, DirectoryProblems{P::header_check_byte}) << "check byte off by " << delta;
    }
}

// Each flag set's table names every flag once; a flag missing from its
// table already stops the build (see flag_set.h).
template <typename Flag, std::size_t N>
void expect_distinct_names(const std::array<FlagName<Flag>, N>& table)
{
    std::vector<std::string> seen;
    for (const FlagName<Flag>& named : table) {
        const std::string name = named.name;
        EXPECT_FALSE(name.empty());
        // Counted before the name is added to the list, or each name would find itself.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << name;
        seen.push_back(name);
    }
}

TEST(FlagNames, EveryFlagHasADistinctName)
{
    expect_distinct_names(DIRECTORY_PROBLEM_NAMES);
    expect_distinct_names(PROGRAM_PROBLEM_NAMES);
    expect_distinct_names(CARD_NOTE_NAMES);
}

TEST(FlagNames, ATableWithoutEveryFlagInOrderIsRefused)
{
    using C = CardNote;
    // The first four notes in their right order with other_blocks left out, so only the length can
    // give it away.
    constexpr std::array missing_last{FlagName<C>{C::bad_directory, "a"}, FlagName<C>{C::no_entry, "b"},
                                      FlagName<C>{C::deleted, "c"}, FlagName<C>{C::not_in_order, "d"}};
    // All five notes are here, with no_entry and deleted exchanged, so counting entries would not
    // be enough to refuse it.
    constexpr std::array swapped{FlagName<C>{C::bad_directory, "a"}, FlagName<C>{C::deleted, "c"},
                                 FlagName<C>{C::no_entry, "b"}, FlagName<C>{C::not_in_order, "d"},
                                 FlagName<C>{C::other_blocks, "e"}};
    EXPECT_FALSE(flags_in_order(missing_last));
    EXPECT_FALSE(flags_in_order(swapped));
    // The real table must pass, or a function that refused every table would satisfy the two
    // checks above.
    EXPECT_TRUE(flags_in_order(CARD_NOTE_NAMES));
}

TEST(ReadDirectory, ReadsNamesAsStored)
{
    fx::Bytes card = card_named("program-then-save.mcr");
    // Frame 0 is the header, so the entry of block 1 begins one frame into the card.
    const std::size_t name = FRAME_SIZE + ENTRY_NAME_AT;
    CardDirectory directory = read_directory(card);
    EXPECT_STREQ(directory.block(1).name.data(), "BESCPSP00010PROGRAM");
    EXPECT_EQ(directory.block(1).save_size, 2 * BLOCK_SIZE);
    // A control byte is part of the name; a name that fills its field to the
    // check byte stops at 20 characters.
    card[name + 3] = 0x01;
    fx::seal_frame(card, FRAME_SIZE);
    directory = read_directory(card);
    // The escape ends before the P, which is no hexadecimal digit, so the literal holds the single
    // byte 0x01 where the C stood.
    EXPECT_EQ(std::string(directory.block(1).name.data()), std::string("BES\x01PSP00010PROGRAM"));
    std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(name), FRAME_SIZE - ENTRY_NAME_AT - 1, std::uint8_t{'A'});
    fx::seal_frame(card, FRAME_SIZE);
    directory = read_directory(card);
    // The string is read up to its terminating zero, so the comparison checks where the name stops
    // as well as its letters. The fill above leaves out the last byte of the frame, which is the
    // check byte.
    EXPECT_EQ(std::string(directory.block(1).name.data()), std::string(NAME_LENGTH, 'A'));
}

} // namespace
