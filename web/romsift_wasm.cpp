// The page's way into the core, compiled to WebAssembly. The page copies a
// file's first bytes into the card buffer and calls read_file, which runs
// the command line's rule, reads the card the way the card module does and
// lists every program the file gives, as romsift-pack and romsift-unpack
// take them; it answers with one JSON text that the page only paints:
// titles as bytes, icons as pixels, faults and notes by name. pack and
// program_bin then give the card images and the programs' own .bin files;
// edit_* make the one edit of a card that romsift-pack makes, from several
// files.
// Fixed buffers, nothing allocated, no imports.
#include "card_edit.h"
#include "edit.h"
#include "card_report.h"
#include "input_file.h"
#include "json_writer.h"
#include "messages.h"
#include "pack.h"
#include "programs.h"
#include "rom_extract.h"
#include "title_frame.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#define ROMSIFT_EXPORT(name) __attribute__((export_name(name)))

namespace {

using namespace romsift;

std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image; // a file's first bytes, as the page puts them
// The last file read_file read, kept apart from the card buffer that the
// page and the other calls reuse: its programs are spans into it, and into
// rom_image and program_image, which only read_file writes.
std::array<std::uint8_t, CARD_IMAGE_SIZE> last_file;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;  // the .bin, as romsift writes it
std::array<std::uint8_t, CARD_IMAGE_SIZE> program_image; // the program to pack, where it is put together
std::array<std::uint8_t, CARD_IMAGE_SIZE> gathered_image; // the same, for a file gathered for one card
std::array<std::uint8_t, CARD_IMAGE_SIZE> gathered_rom;   // and its .bin
std::array<std::uint8_t, CARD_IMAGE_SIZE> packed_image;  // a card image
std::array<std::uint8_t, CARD_IMAGE_SIZE> offered_file;  // a file offered alone: a program's .bin, a save's .mcs
// A card of 15 programs, each with its title, icon and up to
// MENU_FRAMES_SHOWN menu icon frames, and the map's titles and icons.
std::array<char, 512 * 1024> report_text;
constexpr std::size_t MENU_FRAMES_SHOWN = 16;

// The last file's name, as ASCII without its folders.
std::array<char, 64> file_name;
// The last file read, and its saves on a fresh card of their own.
InputFile input;
CardEdit file_edit;
// romsift-pack's edit of a card, from several files: the saves to remove
// (by name) and the files' names that a refusal's words may need.
CardEdit card_edit;
std::array<std::optional<SaveName>, SAVE_BLOCKS + 1> removals;
std::size_t removal_count = 0;
std::array<std::array<char, NAME_LENGTH + 4>, SAVE_BLOCKS + 1> undelete_bytes; // NAME@15 at the longest
std::array<std::optional<std::string_view>, SAVE_BLOCKS + 1> undeletes;
std::size_t undelete_count = 0;
std::array<char, 64> target_label;
std::size_t target_label_length = 0;
std::array<char, 64> refused_label;
std::size_t refused_label_length = 0;

// A save's title and colour icon: {"title": Shift-JIS bytes, "palette": 16
// RGBA colours, "icon": each pixel's palette entry, one hexadecimal digit}.
void write_title(Json& json, std::span<const std::uint8_t> save)
{
    const TitleFrame frame = read_title_frame(save);
    json.open('{');
    json.key("title");
    json.hex(shown_title(frame));
    json.key("palette");
    json.pixels(frame.palette);
    json.key("icon");
    std::array<char, COLOUR_ICON_SIDE * COLOUR_ICON_SIDE> digits{};
    for (std::size_t pixel = 0; pixel < digits.size(); ++pixel) {
        digits[pixel] = HEX_DIGITS[frame.icon[pixel]];
    }
    json.string(std::string_view(digits.data(), digits.size()));
    json.close('}');
}

// One program, as the PocketStation and romsift-unpack show it.
void write_program(Json& json, const Program& program, const FileStem& stem, bool alone)
{
    json.open('{');
    json.key("name");
    json.string(program.name.data());
    json.key("file");
    json.string(stem.data());
    json.key("blocks");
    json.blocks(program.blocks);
    json.key("alone"); // its .bin mends the rule's, which is not a working program
    json.boolean(alone);
    json.key("blockCount");
    json.number(blocks_for(program.bytes.size()));
    json.key("checks");
    json.flags(program.problems, PROGRAM_PROBLEM_NAMES);
    json.key("titleFrame");
    write_title(json, program.bytes);
    // The menu's icon: each frame's 32 x 32 pixels, row by row from the top
    // left, "1" dark.
    json.key("menuIcon");
    const std::optional<MenuIcon> icon = menu_icon(program.bytes);
    if (!icon) {
        json.null();
    } else {
        json.open('{');
        json.key("frames");
        json.number(icon->frames);
        json.key("pixels");
        json.open('[');
        std::array<char, MONO_ICON_SIDE * MONO_ICON_SIDE> frame_pixels{};
        for (std::size_t frame = 0; frame < icon->frames && frame < MENU_FRAMES_SHOWN; ++frame) {
            const auto bytes = icon->bytes.subspan(frame * MONO_ICON_FRAME_SIZE, MONO_ICON_FRAME_SIZE);
            for (std::size_t y = 0; y < MONO_ICON_SIDE; ++y) {
                for (std::size_t x = 0; x < MONO_ICON_SIDE; ++x) {
                    frame_pixels[y * MONO_ICON_SIDE + x] = mono_pixel_dark(bytes, x, y) ? '1' : '0';
                }
            }
            json.string(std::string_view(frame_pixels.data(), frame_pixels.size()));
        }
        json.close(']');
        json.close('}');
    }
    json.close('}');
}

// The card the last file holds, block by block.
void write_card(Json& json, const InputFile& file)
{
    const CardReport& report = file.report;
    json.open('{');
    json.key("form");
    json.string(card_form_name(report.card->form));
    json.key("problems");
    json.flags(report.directory.problems, DIRECTORY_PROBLEM_NAMES);
    json.key("blocks");
    json.open('[');
    const auto in_bin = report.bin_blocks.view();
    // The file names romsift-unpack --mcs gives the live saves of a sound card.
    const BlockList live = file.sound_card() ? live_saves(report.directory) : BlockList{};
    std::array<FileStem, SAVE_BLOCKS> live_stems{};
    file_stems(report.directory, live, live_stems);
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        const DirectoryEntry& entry = report.directory.block(number);
        json.open('{');
        json.key("number");
        json.number(number);
        json.key("state");
        json.string(block_state_name(entry.state));
        json.key("save");
        json.number(entry.save_first);
        json.key("name");
        json.string(entry.name.data());
        json.key("mcs");
        const auto live_at = std::find(live.view().begin(), live.view().end(), number);
        if (live_at != live.view().end()) {
            json.string(live_stems.at(static_cast<std::size_t>(live_at - live.view().begin())).data());
        } else {
            json.null();
        }
        const ByteView block = file.bytes.subspan(report.card->card_offset + number * BLOCK_SIZE, BLOCK_SIZE);
        json.key("titleFrame");
        if (entry.save_first == number && has_title_frame(block)) {
            write_title(json, block);
        } else {
            json.null();
        }
        json.key("undelete"); // a deleted save that romsift-pack --undelete brings back
        json.boolean(file.sound_card() && entry.state == BlockState::deleted_first
                     && undelete_chain(report.directory, number).whole && !live_save_named(report.directory, entry.name));
        json.key("program");
        json.boolean(file.program_block(number));
        json.key("inBin");
        json.boolean(std::find(in_bin.begin(), in_bin.end(), number) != in_bin.end());
        json.close('}');
    }
    json.close(']');
    json.close('}');
}

// The edit finished in the form asked for, into the packed buffer.
EditAnswer finish_in(CardEdit& edit, bool gme)
{
    edit.form = gme ? CardForm::gme : CardForm::raw;
    return finish_edit(edit, packed_image);
}

// The name buffer's `name_length` bytes, copied into `label` as far as they fit.
std::size_t copy_name(std::array<char, 64>& label, std::size_t name_length)
{
    const std::size_t length = std::min(name_length, label.size());
    std::copy_n(file_name.begin(), length, label.begin());
    return length;
}

// The file's name, `name_length` bytes of UTF-8 in the name buffer, as the
// programs take it: "" where it is not ASCII or is too long (a length past
// the buffer: it did not fit).
std::string_view name_of_file(std::size_t name_length)
{
    return name_length <= file_name.size() ? usable_file_name(std::string_view(file_name.data(), name_length))
                                           : std::string_view{};
}

} // namespace

extern "C" {

ROMSIFT_EXPORT("card_image_size") std::size_t card_image_size()
{
    return CARD_IMAGE_SIZE;
}

ROMSIFT_EXPORT("card_buffer") std::uint8_t* card_buffer()
{
    return card_image.data();
}

ROMSIFT_EXPORT("rom_image_buffer") const std::uint8_t* rom_image_buffer()
{
    return rom_image.data();
}

ROMSIFT_EXPORT("packed_buffer") const std::uint8_t* packed_buffer()
{
    return packed_image.data();
}

ROMSIFT_EXPORT("offered_buffer") const std::uint8_t* offered_buffer()
{
    return offered_file.data();
}

ROMSIFT_EXPORT("report_buffer") const char* report_buffer()
{
    return report_text.data();
}

ROMSIFT_EXPORT("name_buffer") char* name_buffer()
{
    return file_name.data();
}

ROMSIFT_EXPORT("name_capacity") std::size_t name_capacity()
{
    return file_name.size();
}

/// Reads the first `loaded` bytes of the card buffer, `whole_file` when they
/// are the whole file, whose name (without folders, `name_length` bytes of
/// UTF-8) is in the name buffer. The .bin (if any) is then
/// at the start of the ROM image buffer, and the JSON report, of the returned
/// length, in the report buffer:
///   {"warning": whether romsift warns of the file's size,
///    "bin": length or 0, "start": the program's offset in the file,
///    "binTitle": the .bin's title frame, {"title": Shift-JIS bytes in hex
///      as shown, without the full-width spaces that pad it,
///      "palette": 16 RGBA colours in hex, "icon": 256 pixels, each a hex
///      digit that names its palette entry}, or null,
///    "card": null or {"form", "problems": [...], "blocks": [{"number",
///      "state", "save", "name", "titleFrame" or null, "program", "inBin"}, ...]},
///    "notes": [{"kind", "blocks"?}, ...], "checks": [...],
///    "programs": [{"name", "file", "blocks", "alone", "blockCount", "checks",
///      "titleFrame", "menuIcon": null or {"frames", "pixels": ["0101...",
///      ...]}}, ...]: every program the file gives, as romsift-unpack does,
///    "save": null or {"name", "blocks", "titleFrame" or null}: a single
///      save of a game (one of a program is among "programs"),
///    "pack": null or {"fits", "refusal", "gme", "raw"}}:
///    the sizes of the two cards pack() gives, or why it gives none
ROMSIFT_EXPORT("read_file") std::size_t read_file(std::size_t loaded, bool whole_file, std::size_t name_length)
{
    Json json(report_text);
    input = InputFile{};
    if (loaded > CARD_IMAGE_SIZE) {
        return 0;
    }
    std::copy_n(card_image.begin(), loaded, last_file.begin());
    input = read_input_file(std::span(last_file).first(loaded), whole_file, name_of_file(name_length), rom_image,
                            program_image);
    const ByteView bin = input.rom_image;
    const CardReport& report = input.report;
    const std::optional<RomLocation> cut = input.cut;
    // What romsift-pack makes of the file alone, on a fresh card.
    EditRequest request;
    request.inputs = 1;
    begin_edit(file_edit, request);
    const bool gives_saves = add_input(file_edit, input);
    const std::size_t gives = gives_saves ? file_edit.contents.offered : 0;

    json.open('{');
    json.key("warning"); // romsift's size warning
    json.boolean(!is_card_image_size(loaded, whole_file));
    json.key("bin");
    json.number(bin.size());
    json.key("start");
    json.number(cut ? cut->rom_start : 0);
    json.key("binTitle");
    if (cut) {
        write_title(json, bin);
    } else {
        json.null();
    }
    json.key("card");
    if (report.card) {
        write_card(json, input);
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
    json.key("checks"); // of the .bin, where it concerns no program listed
    json.flags(input.rom_image_listed ? ProgramProblems{} : report.program_problems, PROGRAM_PROBLEM_NAMES);
    json.key("onto"); // romsift-pack --onto takes it
    json.boolean(input.sound_card());
    json.key("gives");
    json.number(gives);
    json.key("save"); // a single save of a game, as a card manager shows it
    if (const std::optional<SingleSave>& single = input.single_save;
        single && single->fault == SingleSave::Fault::none && !single->save.program) {
        json.open('{');
        json.key("name");
        json.string(single->save.name.data());
        json.key("blocks");
        json.number(blocks_for(single->save.bytes.size()));
        json.key("titleFrame");
        if (has_title_frame(single->save.bytes)) {
            write_title(json, single->save.bytes);
        } else {
            json.null();
        }
        json.close('}');
    } else {
        json.null();
    }
    json.key("programs");
    json.open('[');
    // As romsift-unpack writes them: none where one is larger than a card holds.
    const ProgramList& programs = input.programs;
    std::array<FileStem, SAVE_BLOCKS> stems{};
    file_stems(programs.view(), stems);
    for (std::size_t i = 0; input.programs_fit && i < programs.count; ++i) {
        write_program(json, programs.programs.at(i), stems.at(i), input.program_alone == i);
    }
    json.close(']');
    json.key("pack");
    if (!gives_saves) {
        json.null();
        json.close('}');
        return json.length();
    }
    const std::optional<EditRefusal> refusal = edit_refusal(file_edit);
    json.open('{');
    json.key("fits");
    json.boolean(!refusal);
    json.key("refusal");
    if (refusal) {
        std::array<char, 256> text{};
        json.string(refusal_words(*refusal, RefusalLabels{.target = {}, .item = {}, .voice = RefusalVoice::page}, text));
    } else {
        json.null();
    }
    json.key("names"); // the saves' names on the card
    json.open('[');
    for (const CardSave& save : file_edit.contents.view()) {
        json.string(save.name.data());
    }
    json.close(']');
    json.key("gme");
    json.number(CARD_IMAGE_SIZE);
    json.key("raw");
    json.number(CARD_SIZE);
    json.close('}');
    json.close('}');
    return json.length();
}

/// romsift's words, which the page says too, and the page's sentences for
/// a directory's problems, a program's faults, the notes on a card and the
/// blocks' states, by their names:
///   {"warning", "inputNotValid", "notARom", "problems": {...}, "checks": {...},
///    "notes": {...}, "states": {...}}
ROMSIFT_EXPORT("messages") std::size_t messages()
{
    Json json(report_text);
    json.open('{');
    json.key("warning");
    json.string(messages::SIZE_WARNING);
    json.key("inputNotValid");
    json.string(messages::INPUT_NOT_VALID);
    json.key("notARom");
    json.string(messages::NOT_A_ROM);
    json.key("reportTooLarge");
    json.string("This page could not describe the file: its report is larger than the page can hold.");
    json.key("problems");
    json.sentences(DIRECTORY_PROBLEM_NAMES);
    json.key("checks");
    json.sentences(PROGRAM_PROBLEM_NAMES);
    json.key("notes");
    json.sentences(CARD_NOTE_NAMES);
    json.key("states");
    json.sentences(BLOCK_STATE_NAMES);
    json.close('}');
    return json.length();
}

/// Program `index` of the last file read, alone: what romsift-unpack writes
/// for it. Returns its length, at the start of the offered buffer, or 0.
ROMSIFT_EXPORT("program_bin") std::size_t program_bin_of(std::size_t index)
{
    if (index >= input.programs.count || !input.programs_fit) {
        return 0;
    }
    return program_bin(input.programs.programs.at(index).bytes, offered_file);
}

/// romsift-pack [--onto CARD [--remove NAME]... [--undelete NAME]...] FILE...,
/// as one edit: edit_removal for each save to remove and edit_undelete for
/// each to bring back (its name, or NAME@N, in the name buffer), then
/// edit_begin (CARD's bytes in the card buffer and its file name in the
/// name buffer, for an edit onto it), edit_add for each file in turn (as
/// for read_file), and edit_finish, which writes the card image in the
/// form asked for at the start of the packed buffer and answers, in the
/// report buffer,
///   {"refusal": null or {"kind", "target": "fresh" or "card", "item",
///     "inputs", "name", "count", "needed", "free", "words": romsift-pack's},
///    "size", "lines": [what was done to each save, in romsift-pack's words]}
ROMSIFT_EXPORT("edit_removal") void edit_removal(std::size_t name_length)
{
    std::optional<SaveName> name;
    if (name_length <= NAME_LENGTH && removal_count < removals.size()) {
        name = SaveName{};
        std::copy_n(file_name.begin(), name_length, name->begin());
    }
    if (removal_count < removals.size()) {
        removals.at(removal_count++) = name;
    }
}

ROMSIFT_EXPORT("edit_undelete") void edit_undelete(std::size_t name_length)
{
    if (undelete_count == undeletes.size()) {
        return;
    }
    std::array<char, NAME_LENGTH + 4>& bytes = undelete_bytes.at(undelete_count);
    std::optional<std::string_view> name;
    if (name_length <= bytes.size()) {
        std::copy_n(file_name.begin(), name_length, bytes.begin());
        name = std::string_view(bytes.data(), name_length);
    }
    undeletes.at(undelete_count++) = name;
}

ROMSIFT_EXPORT("edit_begin") bool edit_begin(bool onto, std::size_t loaded, std::size_t name_length, std::size_t inputs)
{
    EditRequest request;
    request.inputs = inputs;
    if (onto) {
        request.target = EditTarget::user_card;
        request.card_file = ByteView(card_image.data(), std::min(loaded, CARD_IMAGE_SIZE));
        request.removals = std::span(removals).first(removal_count);
        request.undeletes = std::span(undeletes).first(undelete_count);
        target_label_length = copy_name(target_label, name_length);
    }
    begin_edit(card_edit, request);
    removal_count = 0;
    undelete_count = 0;
    refused_label_length = 0;
    return !card_edit.refusal;
}

ROMSIFT_EXPORT("edit_add") bool edit_add(std::size_t loaded, bool whole_file, std::size_t name_length)
{
    if (loaded > CARD_IMAGE_SIZE || card_edit.refusal) {
        return false;
    }
    const InputFile added = read_input_file(std::span(card_image).first(loaded), whole_file,
                                            name_of_file(name_length), gathered_rom, gathered_image);
    if (add_input(card_edit, added)) {
        return true;
    }
    refused_label_length = copy_name(refused_label, name_length);
    return false;
}

ROMSIFT_EXPORT("edit_finish") std::size_t edit_finish(bool gme)
{
    const EditAnswer answer = finish_in(card_edit, gme);
    Json json(report_text);
    json.open('{');
    json.key("refusal");
    if (const std::optional<EditRefusal>& refusal = answer.refusal) {
        json.open('{');
        json.key("kind");
        json.string(REFUSAL_NAMES.at(static_cast<std::size_t>(refusal->reason)).name);
        json.key("target");
        json.string(refusal->target == EditTarget::fresh_card ? "fresh" : "card");
        json.key("item");
        json.number(refusal->item);
        json.key("inputs");
        json.number(refusal->inputs);
        json.key("name");
        json.string(refusal->name.data());
        json.key("count");
        json.number(refusal->count);
        json.key("needed");
        json.number(refusal->needed);
        json.key("free");
        json.number(refusal->free);
        // A removal is named as given; an input by its file's name.
        RefusalLabels labels{.target = std::string_view(target_label.data(), target_label_length),
                             .item = std::string_view(refused_label.data(), refused_label_length),
                             .voice = RefusalVoice::page};
        using Reason = EditRefusal::Reason;
        if (refusal->reason == Reason::no_live_save && refusal->item < removals.size()) {
            const std::optional<SaveName>& name = removals.at(refusal->item);
            labels.item = name ? std::string_view(name->data()) : std::string_view{};
        } else if ((refusal->reason == Reason::no_deleted_save || refusal->reason == Reason::several_deleted
                    || refusal->reason == Reason::undelete_taken || refusal->reason == Reason::undelete_live)
                   && refusal->item < undeletes.size()) {
            labels.item = undeletes.at(refusal->item).value_or(std::string_view{});
        }
        std::array<char, 1024> words{};
        json.key("words");
        json.string(refusal_words(*refusal, labels, words));
        json.close('}');
    } else {
        json.null();
    }
    json.key("size");
    json.number(answer.done.size);
    // What was done, a line for each save, in romsift-pack's words.
    json.key("lines");
    json.open('[');
    std::array<char, 256> line{};
    for (const DoneKind kind : DONE_KINDS) {
        for (std::size_t index = 0; index < done_count(answer.done, kind); ++index) {
            json.string(done_words(answer.done, kind, index, false, line));
        }
    }
    json.close(']');
    json.close('}');
    return json.length();
}

/// The live save whose first block is `first_block`, on the card of the
/// last file read, as romsift-unpack --mcs writes it: its length, at the
/// start of the offered buffer, or 0.
ROMSIFT_EXPORT("save_mcs") std::size_t save_mcs(std::size_t first_block)
{
    const CardDirectory& directory = input.report.directory;
    if (!input.sound_card() || first_block < 1 || first_block > SAVE_BLOCKS
        || directory.block(first_block).state != BlockState::first) {
        return 0;
    }
    const auto card = input.bytes.subspan(input.report.card->card_offset).first<CARD_SIZE>();
    return single_save_file(card, directory, first_block, offered_file);
}

/// The card image romsift-pack writes for the last file read: `gme` for a
/// .gme, else a raw card. Returns its length, at the start of the packed
/// buffer, or 0 when the file gave no program that fits a card.
ROMSIFT_EXPORT("pack") std::size_t pack(bool gme)
{
    const EditAnswer answer = finish_in(file_edit, gme);
    return answer.refusal ? 0 : answer.done.size;
}

} // extern "C"
