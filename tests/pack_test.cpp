// Packing a program on a fresh card: the card's bytes as a formatted card
// has them, the round trip through romsift's rule, which program an input
// gives, and the program's name.
#include "card.h"
#include "pack.h"
#include "sample_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace romsift;

// Reads four bytes as a little-endian number: 0x51, 0, 0, 0 gives 0x51. There is no range check,
// so `at + 3` must lie inside `bytes`.
std::uint32_t u32_at(const fx::Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

// Recomputes a 128-byte frame's check byte from the 127 bytes before it, so the tests can compare
// the result with the stored byte 127. The frame must lie wholly inside `bytes`.
std::uint8_t xor_of(const fx::Bytes& bytes, std::size_t frame_start)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 127; ++i) {
        sum ^= bytes[frame_start + i];
    }
    return sum;
}

// Packs into a zeroed buffer of the largest size and keeps only the length `pack_card` returns, so
// a test on the image's size is a test on that return value.
fx::Bytes packed(std::span<const std::uint8_t> program, std::string_view name, PackForm form)
{
    std::array<std::uint8_t, CARD_IMAGE_SIZE> out{};
    const std::size_t size = pack_card(program, name, form, out);
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size)};
}

// What a freshly formatted card holding one two-block save has, byte by byte.
TEST(PackCard, WritesAFreshlyFormattedCardWithTheProgramAsItsOneSave)
{
    // 384 bytes of header and icons plus 10'000 of code make 10'384 bytes: more than one block of
    // 8'192, less than two.
    const fx::Bytes program = fx::make_pocketstation_file("PACKED", 10'000, 5); // two blocks
    for (const PackForm form : {PackForm::raw, PackForm::gme}) {
        const fx::Bytes image = packed(program, "BISCPSP00001", form);
        // Offset of the card inside the image. The offsets below are added to it, so the same
        // checks serve both forms; only the .gme has 3'904 bytes in front.
        const std::size_t card = form == PackForm::gme ? 3'904 : 0;
        // Asserted rather than expected, because the checks below index the image without looking
        // at its size.
        ASSERT_EQ(image.size(), card + 131'072);
        SCOPED_TRACE(form == PackForm::gme ? "gme" : "raw");

        // The header frame: "MC", zeros, its check byte; frame 63 a copy.
        EXPECT_EQ(image[card], 'M');
        EXPECT_EQ(image[card + 1], 'C');
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(card + 2),
                                image.begin() + static_cast<std::ptrdiff_t>(card + 127), [](std::uint8_t b) { return b == 0; }));
        // 'M' is 0x4D and 'C' is 0x43; their XOR is 0x0E, and the zeros between them and the check
        // byte change nothing.
        EXPECT_EQ(image[card + 127], 0x0E);
        EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(card), image.begin() + static_cast<std::ptrdiff_t>(card + 128),
                               image.begin() + static_cast<std::ptrdiff_t>(card + std::size_t{63} * 128)));

        // The directory: first (size, link to block 2, name), last, then free.
        const std::size_t entry1 = card + 128;
        const std::size_t entry2 = card + 256;
        EXPECT_EQ(u32_at(image, entry1), 0x51U);
        // The size is counted in whole blocks, 2 * 8'192, not as the program's own 10'384 bytes.
        EXPECT_EQ(u32_at(image, entry1 + 4), 16'384U);
        // The link is a two-byte little-endian number that counts save blocks from 0, so block 2
        // is stored as 1.
        EXPECT_EQ(image[entry1 + 8], 1);
        EXPECT_EQ(image[entry1 + 9], 0);
        // Building the string from a pointer stops at the first zero, so this also checks that the
        // name is terminated right after its last character.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[entry1 + 10])), "BISCPSP00001");
        EXPECT_EQ(u32_at(image, entry2), 0x53U);
        // Only the save's first entry carries the size; the entry that continues it has 0 here.
        EXPECT_EQ(u32_at(image, entry2 + 4), 0U);
        // 0xFFFF in the link means no block follows, which ends the chain.
        EXPECT_EQ(image[entry2 + 8], 0xFF);
        EXPECT_EQ(image[entry2 + 9], 0xFF);
        // Block n is described by frame n, so the entries left free by a two-block save are frames
        // 3 to 15.
        for (std::size_t block = 3; block <= 15; ++block) {
            EXPECT_EQ(u32_at(image, card + block * 128), 0xA0U) << "block " << block;
            EXPECT_EQ(image[card + block * 128 + 8], 0xFF) << "block " << block;
        }
        for (std::size_t frame = 0; frame <= 15; ++frame) {
            EXPECT_EQ(image[card + frame * 128 + 127], xor_of(image, card + frame * 128)) << "frame " << frame;
        }
        // The broken-frame list: "none" in all twenty, each with its check byte.
        for (std::size_t frame = 16; frame <= 35; ++frame) {
            EXPECT_EQ(u32_at(image, card + frame * 128), 0xFFFF'FFFFU) << "frame " << frame;
            EXPECT_EQ(image[card + frame * 128 + 127], xor_of(image, card + frame * 128)) << "frame " << frame;
        }
        // Replacement and unused frames: erased.
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(card + std::size_t{36} * 128),
                                image.begin() + static_cast<std::ptrdiff_t>(card + std::size_t{63} * 128), [](std::uint8_t b) { return b == 0xFF; }));
        // The program in blocks 1 and 2, then nothing.
        EXPECT_TRUE(std::equal(program.begin(), program.end(), image.begin() + static_cast<std::ptrdiff_t>(card + 8'192)));
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(card + std::size_t{3} * 8'192), image.end(),
                                [](std::uint8_t b) { return b == 0; }));
        if (form == PackForm::gme) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), "123-456-STD");
            EXPECT_EQ(fx::Bytes(image.begin() + 0x10, image.begin() + 0x15), (fx::Bytes{0, 0, 1, 0, 1}));
            // Byte 0 and byte 8 of frames 0 to 15.
            EXPECT_EQ(fx::Bytes(image.begin() + 0x15, image.begin() + 0x18), (fx::Bytes{'M', 0x51, 0x53}));
            // 0x15 + 3, the state of block 3, the first free one.
            EXPECT_EQ(image[0x18], 0xA0);
            // The second table follows the sixteen bytes of the first, at 0x15 + 16 = 0x25. It
            // repeats the low link bytes: 0 from the header, 1 for block 1, 0xFF for block 2.
            EXPECT_EQ(fx::Bytes(image.begin() + 0x25, image.begin() + 0x28), (fx::Bytes{0, 1, 0xFF}));
        }
    }
}

// romsift on a packed card gives the program back, its trailing zeros
// trimmed and padded to 16; the card module reads one sound save in blocks
// 1 to n. Programs of every block count, ending at and off block edges.
TEST(PackCard, RoundTripsEveryProgramSizeThroughTheRule)
{
    for (std::size_t blocks = 1; blocks <= SAVE_BLOCKS; ++blocks) {
        // The program ends one byte into its last block, partway through it, or exactly at its
        // edge. For two blocks that gives 8'193, 12'192 and 16'384 bytes.
        for (const std::size_t end_in_block : {std::size_t{1}, std::size_t{4'000}, BLOCK_SIZE}) {
            const std::size_t size = (blocks - 1) * BLOCK_SIZE + end_in_block;
            // Skips only the one-byte program. Without this, `size - 0x180` below would wrap
            // round, as it is unsigned.
            if (size <= 0x190) {
                continue; // the header and icon list alone
            }
            const fx::Bytes file = fx::make_pocketstation_file("ROUND", size - 0x180, static_cast<std::uint32_t>(size));
            const std::span<const std::uint8_t> program = std::span(file).first(size); // ends in a non-zero byte
            // Rounds up to a multiple of 16: 8'193 becomes 8'208, while 4'000 stays as it is.
            const std::size_t padded = (size + 15) / 16 * 16;
            for (const PackForm form : {PackForm::raw, PackForm::gme}) {
                SCOPED_TRACE(testing::Message() << size << " bytes, " << (form == PackForm::gme ? "gme" : "raw"));
                const fx::Bytes image = packed(program, "BISCPSP12345", form);
                const std::optional<RomLocation> cut = locate_rom(image);
                ASSERT_TRUE(cut);
                std::array<std::uint8_t, CARD_IMAGE_SIZE> bin{};
                // The returned length must be right before the comparisons below, which take their
                // ranges from `size` and `padded`.
                ASSERT_EQ(build_rom_image(image, *cut, bin), padded);
                EXPECT_TRUE(std::equal(program.begin(), program.end(), bin.begin()));
                EXPECT_TRUE(std::all_of(bin.begin() + static_cast<std::ptrdiff_t>(size),
                                        bin.begin() + static_cast<std::ptrdiff_t>(padded), [](std::uint8_t b) { return b == 0; }));

                const CardReport report = report_card(image, true, cut, std::span(bin).first(padded));
                EXPECT_TRUE(report.directory.problems.empty());
                EXPECT_TRUE(report.notes.empty());
                EXPECT_TRUE(report.program_problems.empty());
                // The save must take up exactly as many blocks as the program needs; one byte past
                // an edge costs a further block.
                EXPECT_EQ(report.program_blocks.count, blocks);
            }
        }
    }
}

// ---- Which program an input gives ----

struct SourceCase {
    // Also becomes the test's name in the suite, so it must be unique and hold only characters
    // GoogleTest accepts there, such as letters and digits.
    const char* name;
    fx::Bytes file;
    // Passed on to `find_program_to_pack`; false says that `file` is only the start of something
    // larger.
    bool whole;
    std::optional<ProgramOrigin> origin; // nothing: no program
    fx::Bytes program;                  // what must be packed
    std::string own_name;               // "" for none
};

// Lets GoogleTest print a case by its name; otherwise a failure would show the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const SourceCase& source_case)
{
    return out << source_case.name;
}

// Looks through the three fixture sets in turn and returns a copy, since the sets are temporaries
// that end with the loop. An unknown name throws while the cases are being built, so a misspelt
// one can't pass as an empty file.
fx::Bytes sample(const std::string& name)
{
    for (auto&& set : {fx::directory_cards(), fx::damaged_cards(), fx::sample_cards()}) {
        for (const fx::SampleCard& card : set) {
            if (card.name == name) {
                return card.bytes;
            }
        }
    }
    throw std::invalid_argument("no sample card named " + name);
}

// `start + length` must not exceed the size of `bytes`; nothing here checks it.
fx::Bytes slice(const fx::Bytes& bytes, std::size_t start, std::size_t length)
{
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(start + length)};
}

fx::Bytes joined(std::initializer_list<fx::Bytes> parts)
{
    fx::Bytes all;
    for (const fx::Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// What romsift writes for the file: from `start` through the last non-zero byte, padded to 16.
fx::Bytes rule_output(const fx::Bytes& file, std::size_t start)
{
    // The file needs a non-zero byte at or after `start`: the loop stops only at such a byte, and
    // the length `end - start` is unsigned.
    std::size_t end = file.size();
    while (file[end - 1] == 0) {
        --end;
    }
    fx::Bytes out = slice(file, start, end - start);
    // The bytes added by the resize are zeros, which supplies the padding.
    out.resize((out.size() + 15) / 16 * 16);
    return out;
}

std::vector<SourceCase> source_cases()
{
    const std::size_t gme_block = GME_HEADER_SIZE; // a .gme's card starts here
    // Blocks are numbered from the start of the card, so 0 is the directory block and 1 the first
    // that can hold a save.
    const auto block = [&](const fx::Bytes& gme, std::size_t number) { return slice(gme, gme_block + number * BLOCK_SIZE, BLOCK_SIZE); };
    const fx::Bytes then_save = sample("program-then-save.gme");
    // The program's save occupies blocks 1 and 3, with another save between them, so taking
    // adjacent blocks would give the wrong bytes.
    const fx::Bytes split = sample("program-split.gme");
    // The chain runs through blocks 1, 3 and 2; the expected bytes follow the links, not the
    // blocks' positions.
    const fx::Bytes out_of_order = sample("program-out-of-order.gme");
    const fx::Bytes damaged = sample("size-mismatch.gme");
    const fx::Bytes bare = fx::bare_program();
    // A single-save file: the first block's directory entry, then its blocks.
    const fx::Bytes mcs = joined({slice(then_save, gme_block + FRAME_SIZE, FRAME_SIZE), block(then_save, 1), block(then_save, 2)});
    fx::Bytes in_other_file(26'000, 0x11); // sized at once: GCC 12 warns falsely on an insert here
    // The program fills the last 6'000 of the 26'000 bytes, so the filler lies only in front of it
    // and the expected cut starts at 20'000.
    std::copy_n(bare.begin(), 6'000, in_other_file.begin() + 20'000);
    fx::Bytes long_bare = bare;
    long_bare.resize(CARD_IMAGE_SIZE, 0x22); // the start of a larger file
    const std::string name = "BESCPSP00010PROGRAM";
    // Saves found through a directory entry are expected as whole blocks with their own name. Cuts
    // are expected as `rule_output` gives them, trimmed and nameless. `CardNotWhole` has the same
    // bytes as `CardSave`; only the flag differs, and that alone turns the result into a cut.
    return {
        {"CardSave", then_save, true, ProgramOrigin::card_save, joined({block(then_save, 1), block(then_save, 2)}), name},
        {"CardSaveSplitAroundAnother", split, true, ProgramOrigin::card_save, joined({block(split, 1), block(split, 3)}), name},
        {"CardSaveInChainOrder", out_of_order, true, ProgramOrigin::card_save,
         joined({block(out_of_order, 1), block(out_of_order, 3), block(out_of_order, 2)}), "BESCPSP00012LONG"},
        {"CardWithDamagedDirectory", damaged, true, ProgramOrigin::cut, rule_output(damaged, gme_block + BLOCK_SIZE), ""},
        {"CardNotWhole", then_save, false, ProgramOrigin::cut, rule_output(then_save, gme_block + BLOCK_SIZE), ""},
        {"SingleSave", mcs, true, ProgramOrigin::single_save, slice(mcs, FRAME_SIZE, 2 * BLOCK_SIZE), name},
        {"BareProgram", bare, true, ProgramOrigin::bare, bare, ""},
        {"BareProgramLargerThanACard", long_bare, false, ProgramOrigin::bare, long_bare, ""},
        {"ProgramInsideAnotherFile", in_other_file, true, ProgramOrigin::cut, rule_output(in_other_file, 20'000), ""},
        {"NoProgram", fx::gme_without_program(), true, std::nullopt, {}, ""},
        {"Empty", {}, true, std::nullopt, {}, ""},
    };
}

class FindProgramToPack : public testing::TestWithParam<SourceCase> {};

TEST_P(FindProgramToPack, TakesTheProgramByContent)
{
    const SourceCase& want = GetParam();
    // Working space lent to the call. It stays alive until the found bytes have been compared.
    std::array<std::uint8_t, CARD_IMAGE_SIZE> scratch{};
    const std::optional<ProgramToPack> found = find_program_to_pack(want.file, want.whole, scratch);
    // Once both sides agree, a found program implies an expected origin, so dereferencing
    // `want.origin` below is valid. The cases without a program end at the return.
    ASSERT_EQ(found.has_value(), want.origin.has_value());
    if (!found) {
        return;
    }
    EXPECT_EQ(found->origin, *want.origin);
    EXPECT_EQ(fx::Bytes(found->bytes.begin(), found->bytes.end()), want.program);
    EXPECT_EQ(std::string(found->name.data()), want.own_name);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FindProgramToPack, testing::ValuesIn(source_cases()),
                         [](const testing::TestParamInfo<SourceCase>& row) { return std::string(row.param.name); });

// ---- Names ----

TEST(ProgramName, AcceptsOnlyWhatTheMenuLists)
{
    // The seventh character must be 'P' and the length 7 to 20: "123456P" is the shortest here,
    // and "BASLUSP12345TOOLONG1" has exactly 20. Spaces are accepted, even in front.
    for (const std::string_view good : {"BISCPSP00001", "BASLUSP12345TOOLONG1", "123456P", "      P  spaces ok"}) {
        EXPECT_TRUE(acceptable_program_name(good)) << good;
    }
    // These break one rule or another: nothing or too little before the 'P', a hyphen or a small
    // 'p' in its place, 21 characters, '?' or '*', control characters, and bytes outside ASCII.
    for (const std::string_view bad : {"", "BISCPS-00001", "BISCPS", "BISCPSp00001", "BASLUSP12345TOOLONG12", "BISCPSP0000?",
                                       "BISCPSP*", "BISCPSP\x7F", "BISCPSP\x01", "BISCPSP\xC3\xA9"}) {
        EXPECT_FALSE(acceptable_program_name(bad)) << bad;
    }
}

TEST(ProgramName, TheDefaultIsListedAndTheSameForTheSameProgram)
{
    const fx::Bytes program = fx::bare_program();
    fx::Bytes changed = program;
    // Flips a single bit, so a different name below shows that the name depends on the program's
    // content.
    changed[500] ^= 1U;
    const ProgramName name = default_program_name(program);
    EXPECT_TRUE(acceptable_program_name(name.data())) << name.data();
    EXPECT_EQ(std::string(name.data()).substr(0, 7), "BISCPSP");
    // The seven-character prefix leaves five characters that vary with the program. Five can't
    // tell apart every possible program, so the inequality below holds for this pair and is no
    // promise of uniqueness.
    EXPECT_EQ(std::string(name.data()).size(), 12U);
    EXPECT_EQ(default_program_name(program), name);
    EXPECT_NE(default_program_name(changed), name);
}

} // namespace
