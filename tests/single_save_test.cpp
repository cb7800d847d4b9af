// Single-save files read back: which files are single saves at all, in
// which form, which are refused and why, and the save each gives; and a save
// written from a card reads back as the same save.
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

// One row of the table: a file, the name it is passed under and the reading expected of it. Rows
// fill the members by position and may stop early, so a member added anywhere but at the end
// shifts the values of the rows already there.
struct SingleSaveCase {
    const char* name;
    fx::Bytes file;
    std::optional<SingleSaveForm> form; // nothing: not a single save
    // Compared only where `form` has a value; a refused file still has a form, and its fault says
    // why it is refused.
    Fault fault = Fault::none;
    // Follows the data, not the name or the fault: EntryAlone is named like a program but has no
    // blocks and expects false, while ShorterThanItsSize is refused and still expects true.
    bool program = false;
    std::string stored_name = "BISCPSP00002BETA";
    // Decides the outcome for raw saves, which have no header to tell them by; several header54
    // rows keep this .mcs name and are still expected as header54.
    std::string file_name = "save.mcs";
};

// GoogleTest prints a failing row through this; without it the message would dump the struct's raw
// bytes.
std::ostream& operator<<(std::ostream& out, const SingleSaveCase& row)
{
    return out << row.name;
}

// The entry's size (bytes 4 to 7) set to `size`, its check byte made right.
fx::Bytes with_size(fx::Bytes file, std::uint32_t size)
{
    // Lowest byte first: 16 blocks of 8192 bytes are 0x20000, stored as 00 00 02 00.
    for (std::size_t i = 0; i < 4; ++i) {
        file[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    // Without a fresh check byte the entry would be wrong in two ways, and the row would no longer
    // test the size alone.
    fx::seal_frame(file, 0);
    return file;
}

// Most refused files are a good one with a single change, so that each row points at one rule. The
// good files are built once here and copied into the rows.
std::vector<SingleSaveCase> single_save_cases()
{
    const fx::Bytes beta = fx::beta_program(); // two blocks
    const fx::Bytes game(fx::BLOCK_SIZE, 0x42);
    const fx::Bytes mcs = fx::make_single_save("BISCPSP00002BETA", beta);
    // The entry still says two blocks, so its size and the file's length differ by one.
    const fx::Bytes short_by_a_byte(mcs.begin(), mcs.end() - 1);
    fx::Bytes deleted = mcs;
    deleted[0] = 0xA1;
    // Sealed again so that the first byte, not a stale check byte, is what keeps this from being a
    // single save.
    fx::seal_frame(deleted, 0);
    const fx::Bytes fifteen_blocks(15 * fx::BLOCK_SIZE, 0x42);
    const fx::Bytes rpg = fx::make_plain_save("RPG", 3 * fx::BLOCK_SIZE - 256, 7); // three blocks, "SC" at 0
    const fx::Bytes rpg_and_a_byte = [&] {
        fx::Bytes file(rpg.size() + 1);
        std::copy(rpg.begin(), rpg.end(), file.begin());
        return file;
    }();
    // One block more than the fifteen a card can hold. The zeros after the save keep it a whole
    // number of blocks, so only the count is wrong.
    const fx::Bytes sixteen_blocks = [&] {
        fx::Bytes file(16 * fx::BLOCK_SIZE);
        std::copy(rpg.begin(), rpg.end(), file.begin());
        return file;
    }();
    constexpr auto mcs_form = SingleSaveForm::mcs;
    constexpr auto header54 = SingleSaveForm::header54;
    constexpr auto raw = SingleSaveForm::raw;
    // Where two faults apply, the rows fix which one is reported: SizeZero and LargerThanACard
    // also disagree with the file's length, yet expect the fault of the size itself.
    return {
        {"Program", mcs, mcs_form, Fault::none, true},
        {"GameSave", fx::make_single_save("BISLPS-00009GAME", game), mcs_form, Fault::none, false, "BISLPS-00009GAME"},
        {"FifteenBlocks", fx::make_single_save("BISLPS-00009BIG", fifteen_blocks), mcs_form, Fault::none, false,
         "BISLPS-00009BIG"},
        {"ShorterThanItsSize", short_by_a_byte, mcs_form, Fault::size_not_length, true},
        {"SizeNotWholeBlocks", with_size(fx::make_single_save("BISLPS-00009ODD", fx::Bytes(100, 0x42)), 100), mcs_form,
         Fault::size_not_length, false, "BISLPS-00009ODD"},
        {"SizeZero", with_size(mcs, 0), mcs_form, Fault::size_zero, true},
        {"LargerThanACard", with_size(mcs, 16 * fx::BLOCK_SIZE), mcs_form, Fault::size_too_large, true},
        {"EntryAlone", fx::Bytes(mcs.begin(), mcs.begin() + fx::FRAME_SIZE), mcs_form, Fault::size_not_length},
        {"DeletedEntry", deleted, std::nullopt},
        {"ShorterThanAnEntry", fx::Bytes(mcs.begin(), mcs.begin() + 127), std::nullopt},
        {"ProgramFile", beta, std::nullopt},
        {"Card", fx::make_card(std::array{fx::SaveFile{"BISCPSP00002BETA", beta, 1}}), std::nullopt},

        {"Header54Program", fx::make_header54_save("BISCPSP00002BETA", "BETA", beta), header54, Fault::none, true,
         "BISCPSP00002BETA", "beta.psx"},
        {"Header54GameSave", fx::make_header54_save("BASLUS-00001RPG", "A role-playing game", rpg), header54,
         Fault::none, false, "BASLUS-00001RPG", "rpg.mcb"},
        {"Header54NotWholeBlocks", fx::make_header54_save("BASLUS-00001RPG", "", rpg_and_a_byte), header54,
         Fault::not_whole_blocks, false, "BASLUS-00001RPG"},
        {"Header54SixteenBlocks", fx::make_header54_save("BASLUS-00001RPG", "", sixteen_blocks), header54,
         Fault::too_many_blocks, false, "BASLUS-00001RPG"},
        {"Header54NameUnended", fx::make_header54_save("BASLUS-00001RPG-LONGER", "", rpg), header54,
         Fault::name_unended, false, "BASLUS-00001RPG-LONG"},
        {"Header54NameEmpty", fx::make_header54_save("", "", rpg), header54, Fault::name_empty, false, ""},

        {"RawSave", rpg, raw, Fault::none, false, "BASLUS-00001RPG", "BASLUS-00001RPG"},
        {"RawSaveWithAnExtension", rpg, raw, Fault::none, false, "BESLES-12345SAVE01", "BESLES-12345SAVE01.sav"},
        {"RawSaveNotWholeBlocks", rpg_and_a_byte, raw, Fault::not_whole_blocks, false, "BASLUS-00001RPG",
         "BASLUS-00001RPG"},
        {"RawSaveSixteenBlocks", sixteen_blocks, raw, Fault::too_many_blocks, false, "BASLUS-00001RPG",
         "BASLUS-00001RPG"},
        // Named as no save is: a file of blocks alone, but nothing says whose.
        {"RawSaveOfAnyName", rpg, std::nullopt, Fault::none, false, "", "rpg.bin"},
        {"RawSaveRegionUnknown", rpg, std::nullopt, Fault::none, false, "", "BXSLUS-00001RPG"},
        {"RawSaveNameTooShort", rpg, std::nullopt, Fault::none, false, "", "BASLUS-0000"},
        {"RawSaveNameTooLong", rpg, std::nullopt, Fault::none, false, "", "BASLUS-00001RPGRPGRPG"},
        {"RawSaveNameWithAQuestionMark", rpg, std::nullopt, Fault::none, false, "", "BASLUS-00001RP?"},
        // A program file's name is judged as a program's.
        {"RawProgramFile", beta, std::nullopt, Fault::none, false, "", "BISCPSP00002BETA"},
    };
}

class ReadSingleSave : public testing::TestWithParam<SingleSaveCase> {};

TEST_P(ReadSingleSave, TellsTheFormByContentAndJudgesTheSize)
{
    const SingleSaveCase& row = GetParam();
    const std::optional<SingleSave> read = read_single_save(row.file, row.file_name);
    // Stops the test on a mismatch, so past the return below both optionals hold a value and may
    // be dereferenced.
    ASSERT_EQ(read.has_value(), row.form.has_value());
    if (!read) {
        return;
    }
    EXPECT_EQ(read->form, *row.form);
    EXPECT_EQ(read->fault, row.fault);
    EXPECT_EQ(read->save.program, row.program);
    // The bytes are expected to be all that follows the header, whatever the entry's size says:
    // SizeZero still gives two blocks, 16384 bytes, and ShorterThanItsSize gives 16383.
    const std::size_t header = *row.form == SingleSaveForm::mcs ? fx::FRAME_SIZE
                               : *row.form == SingleSaveForm::header54 ? 54
                                                                       : 0;
    EXPECT_EQ(read->save.bytes.size(), row.file.size() - header);
    EXPECT_EQ(std::string(read->save.name.data()), row.stored_name);
}

// The row names become test names, so each must be unique and made of letters and digits only.
INSTANTIATE_TEST_SUITE_P(Files, ReadSingleSave, testing::ValuesIn(single_save_cases()),
                         [](const testing::TestParamInfo<SingleSaveCase>& row) { return std::string(row.param.name); });

// A save of a card written as a single save (its blocks in chain order, not
// card order) reads back as its name and bytes.
TEST(SingleSaveFile, ReadsBackAsTheSaveItWasWrittenFrom)
{
    const fx::Bytes beta = fx::beta_program();
    // The save starts in block 5 and goes on in block 3, so copying in card order would swap its
    // halves.
    const fx::Bytes card = fx::make_card(std::array{fx::SaveFile{"BISCPSP00002BETA", beta, 2, {5, 3}}});
    const CardView view = std::span(card).first<CARD_SIZE>();
    std::array<std::uint8_t, CARD_IMAGE_SIZE> out{};
    // The 5 is the save's first block, where its chain starts.
    const std::size_t size = single_save_file(view, read_directory(view), 5, out);
    // Must hold before going on, since `size` bounds the reads from `out` below.
    ASSERT_EQ(size, fx::FRAME_SIZE + beta.size());
    EXPECT_EQ(fx::Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)),
              fx::make_single_save("BISCPSP00002BETA", beta));
    // Only the bytes written are passed: the whole of `out` would be longer than the entry's size
    // says.
    const std::optional<SingleSave> read = read_single_save(std::span(out).first(size), "BISCPSP00002BETA.mcs");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fault, Fault::none);
    EXPECT_TRUE(read->save.program);
    // Given both ends, std::equal also fails on a difference in length.
    EXPECT_TRUE(std::equal(beta.begin(), beta.end(), read->save.bytes.begin(), read->save.bytes.end()));
}

} // namespace
