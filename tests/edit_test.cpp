// One edit of a card: on a fresh card, the card's bytes as a formatted card
// has them, the round trip through romsift's rule, several programs read
// back whole and in order, and the cards refused, each check in its turn;
// an edit finished twice gives the same card.
#include "card_report.h"
#include "edit.h"
#include "input_file.h"
#include "pack.h"
#include "sample_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fx = romsift::fixtures;
using namespace romsift;

std::uint32_t u32_at(const fx::Bytes& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24);
}

std::uint8_t xor_of(const fx::Bytes& bytes, std::size_t frame_start)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < 127; ++i) {
        sum ^= bytes[frame_start + i];
    }
    return sum;
}

SaveName name_of(std::string_view text)
{
    SaveName name{};
    std::copy(text.begin(), text.end(), name.begin());
    return name;
}

// Large: one at a time, in static storage.
CardEdit edit;
std::array<std::uint8_t, CARD_IMAGE_SIZE> image_out;

// A fresh card's edit, begun: its saves are then offered to edit.contents.
CardContents& fresh_edit(CardForm form = CardForm::raw)
{
    EditRequest request;
    request.form = form;
    begin_edit(edit, request);
    return edit.contents;
}

std::optional<EditRefusal> refusal_of_edit()
{
    return finish_edit(edit, image_out).refusal;
}

fx::Bytes packed()
{
    const EditAnswer answer = finish_edit(edit, image_out);
    EXPECT_FALSE(answer.refusal);
    return {image_out.begin(), image_out.begin() + static_cast<std::ptrdiff_t>(answer.done.size)};
}

fx::Bytes packed(std::span<const std::uint8_t> program, std::string_view name, CardForm form)
{
    add_to_card(fresh_edit(form), program, name_of(name));
    return packed();
}

// What a freshly formatted card holding one two-block save has, byte by byte.
TEST(FreshCardEdit, WritesAFreshlyFormattedCardWithTheProgramAsItsOneSave)
{
    const fx::Bytes program = fx::make_pocketstation_file("PACKED", 10'000, 5); // two blocks
    for (const CardForm form : {CardForm::raw, CardForm::gme}) {
        const fx::Bytes image = packed(program, "BISCPSP00001", form);
        const std::size_t card = form == CardForm::gme ? 3'904 : 0;
        ASSERT_EQ(image.size(), card + 131'072);
        SCOPED_TRACE(form == CardForm::gme ? "gme" : "raw");

        // The header frame: "MC", zeros, its check byte; frame 63 a copy.
        EXPECT_EQ(image[card], 'M');
        EXPECT_EQ(image[card + 1], 'C');
        EXPECT_TRUE(std::all_of(image.begin() + static_cast<std::ptrdiff_t>(card + 2),
                                image.begin() + static_cast<std::ptrdiff_t>(card + 127), [](std::uint8_t b) { return b == 0; }));
        EXPECT_EQ(image[card + 127], 0x0E);
        EXPECT_TRUE(std::equal(image.begin() + static_cast<std::ptrdiff_t>(card), image.begin() + static_cast<std::ptrdiff_t>(card + 128),
                               image.begin() + static_cast<std::ptrdiff_t>(card + std::size_t{63} * 128)));

        // The directory: first (size, link to block 2, name), last, then free.
        const std::size_t entry1 = card + 128;
        const std::size_t entry2 = card + 256;
        EXPECT_EQ(u32_at(image, entry1), 0x51U);
        EXPECT_EQ(u32_at(image, entry1 + 4), 16'384U);
        EXPECT_EQ(image[entry1 + 8], 1);
        EXPECT_EQ(image[entry1 + 9], 0);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[entry1 + 10])), "BISCPSP00001");
        EXPECT_EQ(u32_at(image, entry2), 0x53U);
        EXPECT_EQ(u32_at(image, entry2 + 4), 0U);
        EXPECT_EQ(image[entry2 + 8], 0xFF);
        EXPECT_EQ(image[entry2 + 9], 0xFF);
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
        if (form == CardForm::gme) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(image.data())), "123-456-STD");
            EXPECT_EQ(fx::Bytes(image.begin() + 0x10, image.begin() + 0x15), (fx::Bytes{0, 0, 1, 0, 1}));
            // Byte 0 and byte 8 of frames 0 to 15.
            EXPECT_EQ(fx::Bytes(image.begin() + 0x15, image.begin() + 0x18), (fx::Bytes{'M', 0x51, 0x53}));
            EXPECT_EQ(image[0x18], 0xA0);
            EXPECT_EQ(fx::Bytes(image.begin() + 0x25, image.begin() + 0x28), (fx::Bytes{0, 1, 0xFF}));
        }
    }
}

// romsift on a packed card gives the program back, its trailing zeros
// trimmed and padded to 16; the card module reads one sound save in blocks
// 1 to n. Programs of every block count, ending at and off block edges.
TEST(FreshCardEdit, RoundTripsEveryProgramSizeThroughTheRule)
{
    for (std::size_t blocks = 1; blocks <= SAVE_BLOCKS; ++blocks) {
        for (const std::size_t end_in_block : {std::size_t{1}, std::size_t{4'000}, BLOCK_SIZE}) {
            const std::size_t size = (blocks - 1) * BLOCK_SIZE + end_in_block;
            if (size <= 0x190) {
                continue; // the header and icon list alone
            }
            const fx::Bytes file = fx::make_pocketstation_file("ROUND", size - 0x180, static_cast<std::uint32_t>(size));
            const std::span<const std::uint8_t> program = std::span(file).first(size); // ends in a non-zero byte
            const std::size_t padded = (size + 15) / 16 * 16;
            for (const CardForm form : {CardForm::raw, CardForm::gme}) {
                SCOPED_TRACE(testing::Message() << size << " bytes, " << (form == CardForm::gme ? "gme" : "raw"));
                const fx::Bytes image = packed(program, "BISCPSP12345", form);
                const std::optional<RomLocation> cut = locate_rom(image);
                ASSERT_TRUE(cut);
                std::array<std::uint8_t, CARD_IMAGE_SIZE> bin{};
                ASSERT_EQ(build_rom_image(image, *cut, bin), padded);
                EXPECT_TRUE(std::equal(program.begin(), program.end(), bin.begin()));
                EXPECT_TRUE(std::all_of(bin.begin() + static_cast<std::ptrdiff_t>(size),
                                        bin.begin() + static_cast<std::ptrdiff_t>(padded), [](std::uint8_t b) { return b == 0; }));

                const CardReport report = report_card(image, true, cut, std::span(bin).first(padded));
                EXPECT_TRUE(report.directory.problems.empty());
                EXPECT_TRUE(report.notes.empty());
                EXPECT_TRUE(report.program_problems.empty());
                EXPECT_EQ(report.program_blocks.count, blocks);
            }
        }
    }
}

// ---- Several programs ----

// Three programs of 2, 1 and 3 blocks: each in the blocks after the one
// before, linked first, middle..., last, named, sized; the rest free.
TEST(FreshCardEdit, PutsSeveralProgramsInConsecutiveBlocks)
{
    const fx::Bytes a = fx::make_pocketstation_file("A", 10'000, 1);
    const fx::Bytes b = fx::make_pocketstation_file("B", 100, 2);
    const fx::Bytes c = fx::make_pocketstation_file("C", 20'000, 3);
    CardContents& contents = fresh_edit();
    add_to_card(contents, a, name_of("BISCPSP00001A"));
    add_to_card(contents, b, name_of("BISCPSP00002B"));
    add_to_card(contents, c, name_of("BISCPSP00003C"));
    const fx::Bytes card = packed();
    struct Entry {
        std::uint32_t state;
        std::uint32_t size;
        std::uint16_t next; // the next block less one
        const char* name;
    };
    const std::vector<Entry> want = {
        {0x51, 16'384, 1, "BISCPSP00001A"}, {0x53, 0, 0xFFFF, ""},
        {0x51, 8'192, 0xFFFF, "BISCPSP00002B"},
        {0x51, 24'576, 4, "BISCPSP00003C"}, {0x52, 0, 5, ""}, {0x53, 0, 0xFFFF, ""},
    };
    for (std::size_t block = 1; block <= 15; ++block) {
        const std::size_t entry = block * 128;
        const Entry expected = block <= want.size() ? want[block - 1] : Entry{0xA0, 0, 0xFFFF, ""};
        EXPECT_EQ(u32_at(card, entry), expected.state) << "block " << block;
        EXPECT_EQ(u32_at(card, entry + 4), expected.size) << "block " << block;
        EXPECT_EQ(card[entry + 8] | card[entry + 9] << 8, expected.next) << "block " << block;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&card[entry + 10])), expected.name) << "block " << block;
        EXPECT_EQ(card[entry + 127], xor_of(card, entry)) << "block " << block;
    }
    EXPECT_TRUE(std::equal(a.begin(), a.end(), card.begin() + 8'192));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), card.begin() + std::ptrdiff_t{3} * 8'192));
    EXPECT_TRUE(std::equal(c.begin(), c.end(), card.begin() + std::ptrdiff_t{4} * 8'192));
}

// Packing as a property: for gatherings of programs of many sizes, the
// packed card lists the same programs, in order, under their names, each
// one's .bin alone what it was; and its directory is sound.
TEST(FreshCardEdit, SeveralProgramsReadBackWholeAndInOrder)
{
    const std::vector<std::vector<std::size_t>> gatherings = {
        {100}, {100, 100}, {8'000, 100, 16'000}, {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200},
        {50'000, 60'000}, {8'192 - 0x180, 8'193 - 0x180}, {100'000, 100},
    };
    std::uint32_t seed = 100;
    for (const std::vector<std::size_t>& sizes : gatherings) {
        std::vector<fx::Bytes> programs;
        programs.reserve(sizes.size());
        for (const std::size_t size : sizes) {
            programs.push_back(fx::make_pocketstation_file("P", size, ++seed));
        }
        SCOPED_TRACE(testing::Message() << sizes.size() << " programs, the first of " << sizes[0]);
        for (const CardForm form : {CardForm::raw, CardForm::gme}) {
            CardContents& contents = fresh_edit(form);
            for (const fx::Bytes& program : programs) {
                add_to_card(contents, program, default_program_name(program));
            }
            const fx::Bytes card = packed();
            std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_scratch{};
            std::array<std::uint8_t, CARD_IMAGE_SIZE> scratch{};
            const ProgramList listed = read_input_file(card, true, "", rom_scratch, scratch).programs;
            ASSERT_EQ(listed.count, programs.size());
            std::size_t next_block = 1;
            for (std::size_t i = 0; i < programs.size(); ++i) {
                const Program& program = listed.programs[i];
                EXPECT_EQ(program.origin, ProgramOrigin::card_save);
                EXPECT_EQ(fx::Bytes(program.bytes.begin(), program.bytes.end()), programs[i]);
                EXPECT_EQ(program.name, default_program_name(programs[i]));
                EXPECT_EQ(program.blocks.numbers[0], next_block);
                next_block += programs[i].size() / BLOCK_SIZE;
                std::array<std::uint8_t, CARD_IMAGE_SIZE> from_card{};
                std::array<std::uint8_t, CARD_IMAGE_SIZE> alone{};
                const std::size_t length = program_bin(program.bytes, from_card);
                ASSERT_EQ(program_bin(programs[i], alone), length);
                EXPECT_TRUE(std::equal(alone.begin(), alone.begin() + static_cast<std::ptrdiff_t>(length), from_card.begin()));
            }
        }
    }
}

TEST(FreshCardEdit, RefusesMoreThanACardHoldsSayingHowMany)
{
    const fx::Bytes eight = fx::make_pocketstation_file("EIGHT", std::size_t{7} * 8'192, 1); // 8 blocks with its header
    CardContents& contents = fresh_edit();
    add_to_card(contents, eight, name_of("BISCPSP00001A"));
    add_to_card(contents, eight, name_of("BISCPSP00002B"));
    add_to_card(contents, fx::make_pocketstation_file("ONE", 100, 2), name_of("BISCPSP00001A"));
    // The blocks are judged before the names on a fresh card.
    const std::optional<EditRefusal> refusal = refusal_of_edit();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, EditRefusal::Reason::too_many_blocks);
    EXPECT_EQ(refusal->needed, 17U);
    EXPECT_EQ(refusal->count, 3U);
}

TEST(FreshCardEdit, RefusesTwoProgramsOfOneName)
{
    CardContents& contents = fresh_edit();
    add_to_card(contents, fx::make_pocketstation_file("A", 100, 1), name_of("BISCPSP00001A"));
    add_to_card(contents, fx::make_pocketstation_file("B", 100, 2), name_of("BISCPSP00002B"));
    add_to_card(contents, fx::make_pocketstation_file("C", 100, 3), name_of("BISCPSP00001A"));
    const std::optional<EditRefusal> refusal = refusal_of_edit();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, EditRefusal::Reason::same_name);
    EXPECT_EQ(refusal->target, EditTarget::fresh_card);
    EXPECT_STREQ(refusal->name.data(), "BISCPSP00001A");
}

// ---- The user's card ----

// A card of ALPHA in block 1, a game's save in blocks 2 and 3 and a deleted
// save in block 4, begun as the user's card with `removals`.
const fx::Bytes USER_CARD = fx::make_card(std::array{
    fx::SaveFile{"BISCPSP00001ALPHA", fx::alpha_program(), 1},
    fx::SaveFile{"BISLPS-00009GAME", fx::Bytes(2 * fx::BLOCK_SIZE, 0x42), 2},
    fx::SaveFile{"BISLPS-00010OLD", fx::Bytes(fx::BLOCK_SIZE, 0x43), 4, {}, true}});

CardContents& user_edit(std::span<const std::optional<SaveName>> removals = {})
{
    EditRequest request;
    request.target = EditTarget::user_card;
    request.card_file = USER_CARD;
    request.removals = removals;
    begin_edit(edit, request);
    EXPECT_FALSE(edit.refusal);
    return edit.contents;
}

// Names are judged save by save before the room: the second save's name is
// live, and the saves would not fit either.
TEST(UserCardEdit, JudgesEachSavesNameBeforeTheRoom)
{
    CardContents& contents = user_edit();
    add_to_card(contents, fx::make_pocketstation_file("NEW", 100, 5), name_of("BISCPSP00005NEW"));
    add_to_card(contents, fx::Bytes(fx::BLOCK_SIZE, 0x44), name_of("BISLPS-00009GAME"), false);
    add_to_card(contents, fx::Bytes(11 * fx::BLOCK_SIZE, 0x45), name_of("BISLPS-00011BIG"), false);
    const std::optional<EditRefusal> refusal = refusal_of_edit();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->reason, EditRefusal::Reason::name_live);
    EXPECT_EQ(refusal->target, EditTarget::user_card);
    EXPECT_STREQ(refusal->name.data(), "BISLPS-00009GAME");
    EXPECT_FALSE(refusal->program);

    // The same saves but for the clash: 1 + 1 + 11 blocks, and 12 free (11
    // never used, the deleted save's 1).
    CardContents& again = user_edit();
    add_to_card(again, fx::make_pocketstation_file("NEW", 100, 5), name_of("BISCPSP00005NEW"));
    add_to_card(again, fx::Bytes(fx::BLOCK_SIZE, 0x44), name_of("BISLPS-00012OTHER"), false);
    add_to_card(again, fx::Bytes(11 * fx::BLOCK_SIZE, 0x45), name_of("BISLPS-00011BIG"), false);
    const std::optional<EditRefusal> no_room = refusal_of_edit();
    ASSERT_TRUE(no_room);
    EXPECT_EQ(no_room->reason, EditRefusal::Reason::no_room);
    EXPECT_EQ(no_room->needed, 13U);
    EXPECT_EQ(no_room->free, 12U);
}

// A removal, then a save in the lowest never-used blocks; finished twice,
// the same card and the same account of it: an edit is not used up.
TEST(UserCardEdit, FinishedTwiceGivesTheSameCard)
{
    const std::array<std::optional<SaveName>, 1> removals{name_of("BISCPSP00001ALPHA")};
    CardContents& contents = user_edit(removals);
    const fx::Bytes beta = fx::beta_program();
    add_to_card(contents, beta, name_of("BISCPSP00002BETA"));
    const EditAnswer first = finish_edit(edit, image_out);
    ASSERT_FALSE(first.refusal);
    const fx::Bytes card(image_out.begin(), image_out.begin() + static_cast<std::ptrdiff_t>(first.done.size));
    const EditAnswer second = finish_edit(edit, image_out);
    ASSERT_FALSE(second.refusal);
    EXPECT_EQ(fx::Bytes(image_out.begin(), image_out.begin() + static_cast<std::ptrdiff_t>(second.done.size)), card);

    ASSERT_EQ(first.done.removed_count, 1U);
    EXPECT_STREQ(first.done.removed[0].data(), "BISCPSP00001ALPHA");
    ASSERT_EQ(first.done.added_count, 1U);
    EXPECT_EQ(std::vector<std::uint8_t>(first.done.added[0].blocks.view().begin(), first.done.added[0].blocks.view().end()),
              (std::vector<std::uint8_t>{5, 6}));
    EXPECT_EQ(first.done.reused_count, 0U);
    // ALPHA marked deleted, its bytes kept; BETA in blocks 5 and 6; the rest as it was.
    EXPECT_EQ(card[fx::directory_frame_offset(1)], 0xA1);
    EXPECT_TRUE(std::equal(card.begin() + fx::BLOCK_SIZE, card.begin() + 2 * fx::BLOCK_SIZE, USER_CARD.begin() + fx::BLOCK_SIZE));
    EXPECT_TRUE(std::equal(beta.begin(), beta.end(), card.begin() + 5 * fx::BLOCK_SIZE));
    EXPECT_TRUE(std::equal(card.begin() + 2 * fx::BLOCK_SIZE, card.begin() + 5 * fx::BLOCK_SIZE,
                           USER_CARD.begin() + 2 * fx::BLOCK_SIZE));
    EXPECT_TRUE(std::equal(card.begin() + 7 * fx::BLOCK_SIZE, card.end(), USER_CARD.begin() + 7 * fx::BLOCK_SIZE));
}

// A refusal in each voice: the command line counts its inputs and names
// options; the page names the file (its list holds the target card too, so
// a count would point elsewhere) and says what to do there.
struct VoiceCase {
    const char* name;
    EditRefusal refusal;
    std::string command_line;
    std::string page;
};

TEST(RefusalWords, EachVoiceNamesTheInputAndTheWayOut)
{
    const auto refusal = [](EditRefusal::Reason reason, std::size_t item, std::size_t inputs) {
        EditRefusal made{.reason = reason, .target = EditTarget::user_card, .item = item, .inputs = inputs};
        made.name = name_of("BISCPSP00001ALPHA");
        made.program = true;
        made.fault = SingleSave::Fault::name_empty;
        made.needed = 3;
        made.free = 2;
        return made;
    };
    using Reason = EditRefusal::Reason;
    const std::vector<VoiceCase> cases{
        {"no program, the one input", refusal(Reason::no_program, 0, 1), "no PocketStation program in the input file",
         "no PocketStation program in games.mcr"},
        {"no program, of several", refusal(Reason::no_program, 1, 3), "no PocketStation program in input file 2",
         "no PocketStation program in games.mcr: take it off the list"},
        {"a faulty save, of several", refusal(Reason::single_save_fault, 1, 3),
         "input file 2 (games.mcr): its save's name is empty", "games.mcr: its save's name is empty"},
        {"a faulty save, the one input", refusal(Reason::single_save_fault, 0, 1), "games.mcr: its save's name is empty",
         "games.mcr: its save's name is empty"},
        {"a program's name live", refusal(Reason::name_live, 0, 1),
         "a save named BISCPSP00001ALPHA is already on the card: add --remove BISCPSP00001ALPHA to replace it",
         "a save named BISCPSP00001ALPHA is already on the card: tick BISCPSP00001ALPHA under Remove to replace it"},
        {"no room", refusal(Reason::no_room, 0, 2),
         "the new saves need 3 blocks, and the card has 2 free: --remove NAME frees a save's blocks, and "
         "romsift-unpack --list mine.mcr lists the saves",
         "the new saves need 3 blocks, and the card has 2 free: tick saves under Remove to free their blocks"},
    };
    for (const VoiceCase& voice_case : cases) {
        SCOPED_TRACE(voice_case.name);
        std::array<char, 512> words{};
        const RefusalLabels command_line{.target = "mine.mcr", .item = "games.mcr", .voice = RefusalVoice::command_line};
        EXPECT_EQ(refusal_words(voice_case.refusal, command_line, words), voice_case.command_line);
        RefusalLabels page = command_line;
        page.voice = RefusalVoice::page;
        EXPECT_EQ(refusal_words(voice_case.refusal, page, words), voice_case.page);
    }
}

} // namespace
