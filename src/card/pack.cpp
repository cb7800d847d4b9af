// Putting a program on a freshly formatted card; see pack.h.
#include "pack.h"
#include "ascii.h"

#include <algorithm>
#include <cassert>

namespace romsift {
namespace {

void put_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value)
{
    write_u16(&bytes[at], value);
}

void put_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    write_u32(&bytes[at], value);
}

void seal(std::span<std::uint8_t> frame)
{
    frame[CHECK_BYTE] = frame_check_byte(frame.data());
}

// Text in a fixed buffer, zero-terminated; what does not fit is cut. (The
// page's build has no formatted output.)
class Text {
public:
    explicit Text(std::span<char> buffer) : buffer_(buffer) { buffer_[0] = 0; }
    Text& operator<<(std::string_view text)
    {
        for (const char c : text) {
            if (length_ + 1 < buffer_.size()) {
                buffer_[length_++] = c;
            }
        }
        buffer_[length_] = 0;
        return *this;
    }
    Text& operator<<(std::size_t number)
    {
        DecimalDigits digits{};
        return *this << decimal(number, digits);
    }
    /// A save's name, its bytes beyond printable ASCII as \xNN.
    Text& name(const ProgramName& name)
    {
        for (std::size_t i = 0; i < name.size() && name[i] != 0; ++i) {
            const auto byte = static_cast<unsigned char>(name[i]);
            if (printable_ascii(byte)) {
                *this << std::string_view(&name[i], 1);
            } else {
                constexpr std::string_view digits = "0123456789abcdef";
                const std::array<char, 4> escaped{'\\', 'x', digits[byte >> 4U], digits[byte & 15U]};
                *this << std::string_view(escaped.data(), escaped.size());
            }
        }
        return *this;
    }
    [[nodiscard]] std::string_view view() const { return {buffer_.data(), length_}; }

private:
    std::span<char> buffer_;
    std::size_t length_ = 0;
};

} // namespace

void add_to_card(CardContents& contents, std::span<const std::uint8_t> save, const ProgramName& name, bool program)
{
    const std::size_t blocks = blocks_for(save.size());
    ++contents.programs;
    if (contents.programs == contents.count + 1 && blocks > 0 && contents.blocks + blocks <= SAVE_BLOCKS) {
        auto* const at = contents.bytes.begin() + static_cast<std::ptrdiff_t>(contents.blocks * BLOCK_SIZE);
        std::copy(save.begin(), save.end(), at);
        std::fill(at + static_cast<std::ptrdiff_t>(save.size()), at + static_cast<std::ptrdiff_t>(blocks * BLOCK_SIZE),
                  std::uint8_t{0});
        contents.saves.at(contents.count++) =
            CardSave{.bytes = std::span(at, save.size()), .name = name, .program = program,
                     .first_block = contents.blocks + 1, .blocks = blocks,
                     .problems = program ? check_program(save, name.data()) : ProgramProblems{}};
    }
    contents.blocks += blocks;
}

std::optional<PackRefusal> check_card_contents(const CardContents& contents)
{
    if (contents.blocks > SAVE_BLOCKS || contents.count != contents.programs) {
        return PackRefusal{.reason = PackRefusal::Reason::too_many_blocks, .blocks = contents.blocks, .name = {}};
    }
    const std::span<const CardSave> saves = contents.view();
    for (std::size_t i = 0; i < saves.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (saves[i].name == saves[j].name) {
                return PackRefusal{.reason = PackRefusal::Reason::same_name, .blocks = 0, .name = saves[i].name};
            }
        }
    }
    return std::nullopt;
}

std::string_view no_program_words(std::size_t input, std::size_t inputs, std::span<char> out)
{
    Text text(out);
    if (inputs == 1) {
        text << "no PocketStation program in the input file";
    } else {
        text << "no PocketStation program in input file " << input + 1;
    }
    return text.view();
}

std::string_view too_large_words(std::size_t programs, std::size_t blocks, std::span<char> out)
{
    Text text(out);
    if (programs == 1) {
        text << "the program takes more than the " << SAVE_BLOCKS << " blocks a card holds";
    } else {
        text << "the programs take " << blocks << " blocks, more than the " << SAVE_BLOCKS << " a card holds";
    }
    return text.view();
}

std::string_view describe_refusal(const PackRefusal& refusal, const CardContents& contents, std::span<char> out)
{
    if (refusal.reason == PackRefusal::Reason::too_many_blocks) {
        return too_large_words(contents.programs, refusal.blocks, out);
    }
    Text text(out);
    text << "two programs would be named " << std::string_view(refusal.name.data()) << " on the card";
    return text.view();
}

GatheredInput gather_input(CardContents& contents, const InputFile& input, const ProgramName* chosen_name)
{
    if (const std::optional<SingleSave>& single = input.single_save) {
        if (single->fault != SingleSave::Fault::none) {
            return GatheredInput{.saves = 0, .fault = single->fault};
        }
        const bool named = chosen_name != nullptr && single->save.program;
        add_to_card(contents, single->save.bytes, named ? *chosen_name : single->save.name, single->save.program);
        return GatheredInput{.saves = 1, .fault = std::nullopt};
    }
    for (const Program& program : input.programs.view()) {
        add_to_card(contents, program.bytes, chosen_name != nullptr ? *chosen_name : program.name);
    }
    return GatheredInput{.saves = input.programs.count, .fault = std::nullopt};
}

std::string_view single_save_fault_words(SingleSave::Fault fault, std::span<char> out)
{
    Text text(out);
    switch (fault) {
    case SingleSave::Fault::size_zero: text << "its save's size is 0"; break;
    case SingleSave::Fault::size_too_large: text << "its save is larger than the " << SAVE_BLOCKS << " blocks a card holds"; break;
    case SingleSave::Fault::size_not_length: text << "its save's size is not its length"; break;
    case SingleSave::Fault::none: break;
    }
    return text.view();
}

OntoCard pack_onto(WritableCard card, const CardContents& contents, PackForm form,
                   std::span<const std::uint8_t> card_header, ImageBuffer out)
{
    OntoCard onto;
    std::array<NewSave, SAVE_BLOCKS> saves{};
    for (std::size_t i = 0; i < contents.count; ++i) {
        const CardSave& save = contents.saves.at(i);
        saves.at(i) = NewSave{.bytes = save.bytes, .name = save.name, .program = save.program};
    }
    const std::span<const NewSave> new_saves = std::span(saves).first(contents.count);
    if (contents.count != contents.programs) { // more than a card holds at all
        onto.refusal = EditRefusal{.reason = EditRefusal::Reason::no_room, .needed = contents.blocks, .free = free_blocks(card)};
    } else {
        onto.refusal = check_new_saves(card, new_saves);
    }
    if (onto.refusal) {
        return onto;
    }
    onto.changes = add_saves(card, new_saves);
    const bool gme = form == PackForm::gme;
    const std::size_t card_at = gme ? GME_HEADER_SIZE : 0;
    if (gme) {
        const bool fresh = card_header.size() != GME_HEADER_SIZE;
        if (!fresh) {
            std::copy(card_header.begin(), card_header.end(), out.begin());
        }
        write_gme_header(std::span(out).first<GME_HEADER_SIZE>(), card, fresh, onto.changes.written);
    }
    std::copy(card.begin(), card.end(), out.begin() + static_cast<std::ptrdiff_t>(card_at));
    onto.size = card_at + CARD_SIZE;
    return onto;
}

std::string_view describe_edit_refusal(const EditRefusal& refusal, std::span<char> out)
{
    Text text(out);
    switch (refusal.reason) {
    case EditRefusal::Reason::name_live:
        text << "a save named ";
        text.name(refusal.name) << " is already on the card";
        if (refusal.program) {
            text << ": add --remove ";
            text.name(refusal.name) << " to replace it";
        }
        break;
    case EditRefusal::Reason::same_name:
        text << "two inputs give the name ";
        text.name(refusal.name);
        break;
    case EditRefusal::Reason::no_room:
        text << "the new saves need " << refusal.needed << (refusal.needed == 1 ? " block" : " blocks") << ", and the card has "
             << refusal.free << " free";
        break;
    }
    return text.view();
}

std::string_view shown_name(const ProgramName& name, std::span<char> out)
{
    Text text(out);
    return text.name(name).view();
}

OutputForm output_form(std::string_view extension)
{
    if (extension == "gme") {
        return OutputForm::gme;
    }
    if (extension == "vgs" || extension == "mem") {
        return OutputForm::no_header;
    }
    if (extension == "vmp") {
        return OutputForm::signed_card;
    }
    if (extension == "mcs" || extension == "psv") {
        return OutputForm::one_save;
    }
    return OutputForm::raw;
}

std::string_view describe_form_refusal(OutputForm form, std::string_view extension, std::span<char> out)
{
    Text text(out);
    text << "cannot write a card as ." << extension << ": ";
    switch (form) {
    case OutputForm::no_header: text << "this release has no documented header of that form to write"; break;
    case OutputForm::signed_card: text << "it needs a signature that only the console's key makes"; break;
    case OutputForm::one_save: text << "such a file holds one save, not a card"; break;
    case OutputForm::gme:
    case OutputForm::raw: break;
    }
    text << "; romsift-pack writes .gme cards, and raw cards under any other name (.mcr, .mcd, .srm, ...)";
    return text.view();
}

std::size_t pack_card(const CardContents& contents, PackForm form, ImageBuffer out)
{
    assert(!check_card_contents(contents));
    const std::size_t size = packed_size(form);
    const std::size_t card_offset = form == PackForm::gme ? GME_HEADER_SIZE : 0;
    std::fill_n(out.begin(), size, std::uint8_t{0});
    const std::span<std::uint8_t> card = std::span(out).subspan(card_offset, CARD_SIZE);
    const auto frame = [&](std::size_t number) { return card.subspan(number * FRAME_SIZE, FRAME_SIZE); };

    // Block 0 as formatting leaves it, with the programs as its saves.
    std::copy(CARD_MARK.begin(), CARD_MARK.end(), frame(0).begin());
    seal(frame(0));
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        put_u32(frame(number), ENTRY_STATE_AT, STATE_FREE);
        put_u16(frame(number), ENTRY_NEXT_AT, NO_NEXT_BLOCK);
    }
    for (const CardSave& save : contents.view()) {
        const std::size_t last = save.first_block + save.blocks - 1;
        for (std::size_t number = save.first_block; number <= last; ++number) {
            const std::span<std::uint8_t> entry = frame(number);
            put_u32(entry, ENTRY_STATE_AT,
                    number == save.first_block ? STATE_FIRST : (number == last ? STATE_LAST : STATE_MIDDLE));
            // The next block's number less one is this block's number.
            put_u16(entry, ENTRY_NEXT_AT, number == last ? NO_NEXT_BLOCK : static_cast<std::uint16_t>(number));
        }
        const std::span<std::uint8_t> first = frame(save.first_block);
        put_u32(first, ENTRY_SIZE_AT, static_cast<std::uint32_t>(save.blocks * BLOCK_SIZE));
        std::copy_n(save.name.begin(), NAME_LENGTH, first.begin() + ENTRY_NAME_AT);
        std::copy(save.bytes.begin(), save.bytes.end(), card.begin() + static_cast<std::ptrdiff_t>(save.first_block * BLOCK_SIZE));
    }
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        seal(frame(number));
    }
    for (std::size_t i = 0; i < BROKEN_LIST_LENGTH; ++i) {
        const std::span<std::uint8_t> broken = frame(BROKEN_LIST_FRAME + i);
        put_u32(broken, 0, NO_BROKEN_FRAME);
        seal(broken);
    }
    // Replacement frames and the unused ones: erased.
    std::fill(card.begin() + REPLACEMENT_FRAME * FRAME_SIZE, card.begin() + HEADER_COPY_FRAME * FRAME_SIZE,
              std::uint8_t{0xFF});
    std::copy_n(frame(0).begin(), FRAME_SIZE, frame(HEADER_COPY_FRAME).begin());

    if (form == PackForm::gme) {
        write_gme_header(std::span(out).first<GME_HEADER_SIZE>(), card.first<CARD_SIZE>(), true, {});
    }
    return size;
}

} // namespace romsift
