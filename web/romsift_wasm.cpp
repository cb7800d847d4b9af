// The page's way into the core, compiled to WebAssembly. The page copies a
// file's first bytes into the card buffer and calls read_file, which runs
// the command line's rule, reads the card the way the card module does and
// finds what romsift-pack would pack; it answers with one JSON text that the
// page only shows. pack and program_alone then give the card images and the
// program alone. Fixed buffers, nothing allocated, no imports.
#include "card.h"
#include "pack.h"
#include "rom_extract.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#define ROMSIFT_EXPORT(name) __attribute__((export_name(name)))

namespace {

using namespace romsift;

std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image; // the file's first bytes
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;  // the .bin, as romsift writes it
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image; // the program to pack, where it is put together
std::array<std::uint8_t, CARD_IMAGE_SIZE> packed_image;  // a card image
std::array<std::uint8_t, CARD_IMAGE_SIZE> alone_image;   // the program alone
std::array<char, 16'384> report_text;

// The last file read: its programs, gathered for one card.
CardContents contents;
// Where the .bin is not a working program: the rule's program, alone.
std::optional<Program> rule_program;

// JSON into report_text; what does not fit is cut, and the page then fails
// to parse it (the report of a card is a few kilobytes). Every value and key
// puts the comma before itself, unless it opens its object or array or
// follows its key.
class Json {
public:
    void open(char bracket) { value_text(std::string_view(&bracket, 1)); }
    void close(char bracket) { raw(std::string_view(&bracket, 1)); }
    void key(std::string_view name)
    {
        string(name);
        raw(":");
    }
    void string(std::string_view text)
    {
        value_text("\"");
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                raw("\\");
                raw(std::string_view(&c, 1));
            } else if (byte < 0x20 || byte > 0x7E) { // a name may hold any byte
                constexpr std::string_view digits = "0123456789abcdef";
                const std::array<char, 6> escaped{'\\', 'u', '0', '0', digits[byte >> 4U], digits[byte & 15U]};
                raw(std::string_view(escaped.data(), escaped.size()));
            } else {
                raw(std::string_view(&c, 1));
            }
        }
        raw("\"");
    }
    void number(std::size_t value)
    {
        std::array<char, 24> digits{};
        std::size_t count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        value_text("");
        while (count > 0) {
            raw(std::string_view(&digits[--count], 1));
        }
    }
    void boolean(bool value) { value_text(value ? "true" : "false"); }
    void null() { value_text("null"); }
    void blocks(const BlockList& list)
    {
        open('[');
        for (const std::uint8_t block : list.view()) {
            number(block);
        }
        close(']');
    }
    template <typename Flag, std::size_t N>
    void flags(FlagSet<Flag> set, const std::array<FlagName<Flag>, N>& names)
    {
        open('[');
        for (const FlagName<Flag>& flag : names) {
            if (set.has(flag.flag)) {
                string(flag.name);
            }
        }
        close(']');
    }
    [[nodiscard]] std::size_t length() const { return length_; }

private:
    void raw(std::string_view text)
    {
        for (const char c : text) {
            if (length_ + 1 < report_text.size()) {
                report_text[length_++] = c;
            }
        }
    }
    // A value, after a comma where one goes.
    void value_text(std::string_view text)
    {
        const char before = length_ == 0 ? '{' : report_text[length_ - 1];
        if (before != '{' && before != '[' && before != ':') {
            raw(",");
        }
        raw(text);
    }

    std::size_t length_ = 0;
};

void write_card(Json& json, const CardReport& report, CardBytes file)
{
    json.open('{');
    json.key("form");
    json.string(card_form_name(report.card->form));
    json.key("problems");
    json.flags(report.directory.problems, DIRECTORY_PROBLEM_NAMES);
    json.key("blocks");
    json.open('[');
    const auto in_bin = report.bin_blocks.view();
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        const DirectoryEntry& entry = report.directory.block(number);
        const std::size_t offset = report.card->card_offset + number * BLOCK_SIZE;
        json.open('{');
        json.key("number");
        json.number(number);
        json.key("state");
        json.string(block_state_name(entry.state));
        json.key("save");
        json.number(entry.save);
        json.key("name");
        json.string(entry.name.data());
        json.key("offset");
        json.number(offset);
        // A save's first block opens with its title frame ("SC", title, icon).
        json.key("titled");
        json.boolean(entry.save == number && file[offset] == 'S' && file[offset + 1] == 'C');
        json.key("inBin");
        json.boolean(std::find(in_bin.begin(), in_bin.end(), number) != in_bin.end());
        json.close('}');
    }
    json.close(']');
    json.close('}');
}

} // namespace

extern "C" {

std::size_t pack(bool gme);
std::size_t program_alone();

ROMSIFT_EXPORT("card_image_size") std::size_t card_image_size()
{
    return CARD_IMAGE_SIZE;
}

ROMSIFT_EXPORT("card_buffer") std::uint8_t* card_buffer()
{
    return card_image.data();
}

ROMSIFT_EXPORT("rom_buffer") const std::uint8_t* rom_buffer()
{
    return rom_image.data();
}

ROMSIFT_EXPORT("packed_buffer") const std::uint8_t* packed_buffer()
{
    return packed_image.data();
}

ROMSIFT_EXPORT("alone_buffer") const std::uint8_t* alone_buffer()
{
    return alone_image.data();
}

ROMSIFT_EXPORT("report_buffer") const char* report_buffer()
{
    return report_text.data();
}

/// Reads the first `loaded` bytes of the card buffer, `whole_file` when they
/// are the whole file. The .bin (if any) is then at the start of the ROM
/// buffer, and the JSON report, of the returned length, in the report
/// buffer:
///   {"bin": length or 0, "start": the program's offset in the file,
///    "card": null or {"form", "problems": [...], "blocks": [{"number",
///      "state", "save", "name", "offset", "titled", "inBin"}, ...]},
///    "notes": [{"kind", "blocks"?}, ...], "checks": [...],
///    "pack": null or {"blocks", "fits", "name", "gme", "raw", "alone"}}: the
///    sizes of the two cards pack() gives, and of the program alone (0 where
///    the .bin is a working program, or the program takes more than a card)
ROMSIFT_EXPORT("read_file") std::size_t read_file(std::size_t loaded, bool whole_file)
{
    Json json;
    to_pack.reset();
    if (loaded > CARD_IMAGE_SIZE) {
        return 0;
    }
    const CardBytes file(card_image.data(), loaded);
    const std::optional<RomLocation> cut = locate_rom(file);
    const std::size_t bin_length = cut ? build_rom_image(file, *cut, rom_image) : 0;
    const CardReport report = report_card(file, whole_file, cut, std::span(rom_image).first(bin_length));

    json.open('{');
    json.key("bin");
    json.number(bin_length);
    json.key("start");
    json.number(cut ? cut->rom_start : 0);
    json.key("card");
    if (report.card) {
        write_card(json, report, file);
    } else {
        json.null();
    }
    json.key("notes");
    json.open('[');
    for (const FlagName<CardNote>& named : CARD_NOTE_NAMES) {
        const CardNote note = named.flag;
        if (!report.notes.has(note)) {
            continue;
        }
        json.open('{');
        json.key("kind");
        json.string(named.name);
        if (note == CardNote::not_in_order || note == CardNote::other_blocks) {
            json.key("blocks");
            json.blocks(note == CardNote::not_in_order ? report.program_blocks : report.other_blocks);
        }
        json.close('}');
    }
    json.close(']');
    json.key("checks");
    json.flags(report.program_problems, PROGRAM_PROBLEM_NAMES);
    json.key("pack");
    contents = CardContents{};
    rule_program.reset();
    const ProgramList programs = list_programs(file, whole_file, "", cut, std::span(rom_image).first(bin_length), report,
                                               program_image);
    if (programs.count == 0) {
        json.null();
        json.close('}');
        return json.length();
    }
    for (const Program& program : programs.view()) {
        add_to_card(contents, program.bytes, program.name);
        // The program alone mends a .bin that is not a working program, where
        // the sound directory says which blocks are the program's.
        if (program.origin == ProgramOrigin::card_save && program.blocks.count > 0
            && program.blocks.numbers[0] == report.program_first
            && (report.notes.has(CardNote::other_blocks) || report.notes.has(CardNote::not_in_order))) {
            rule_program = program;
        }
    }
    json.open('{');
    json.key("blocks");
    json.number(contents.blocks);
    json.key("fits");
    json.boolean(!check_card_contents(contents));
    json.key("name");
    json.open('[');
    for (const Program& program : programs.view()) {
        json.string(program.name.data());
    }
    json.close(']');
    json.key("gme");
    json.number(packed_size(PackForm::gme));
    json.key("raw");
    json.number(packed_size(PackForm::raw));
    json.key("alone");
    json.number(rule_program ? program_alone() : 0);
    json.close('}');
    json.close('}');
    return json.length();
}

/// The card image romsift-pack writes for the last file read: `gme` for a
/// .gme, else a raw card. Returns its length, at the start of the packed
/// buffer, or 0 when the file gave no program that fits a card.
ROMSIFT_EXPORT("pack") std::size_t pack(bool gme)
{
    if (contents.count == 0 || check_card_contents(contents)) {
        return 0;
    }
    return pack_card(contents, gme ? PackForm::gme : PackForm::raw, packed_image);
}

/// The rule's program alone, its own blocks in chain order: what
/// romsift-unpack writes for it. Returns its length, at the start of the
/// alone buffer, or 0 where the .bin is already a working program.
ROMSIFT_EXPORT("program_alone") std::size_t program_alone()
{
    return rule_program ? program_bin(rule_program->bytes, alone_image) : 0;
}

} // extern "C"
