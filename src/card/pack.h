// Putting PocketStation programs on a freshly formatted memory card: the
// programs gathered, in the order given, and the card image's bytes.
// Functions over bytes in memory; the drivers own the files.
#pragma once

#include "card_edit.h"
#include "card_format.h"
#include "input_file.h"
#include "programs.h"
#include "rom_extract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace romsift {

enum class PackForm : std::uint8_t {
    raw, ///< the card alone, CARD_SIZE bytes
    gme, ///< the card after a .gme header, CARD_IMAGE_SIZE bytes
};

/// The size of a card image of the form.
constexpr std::size_t packed_size(PackForm form)
{
    return form == PackForm::gme ? CARD_IMAGE_SIZE : CARD_SIZE;
}

/// One save on the card to be: its bytes and its name.
struct CardSave {
    std::span<const std::uint8_t> bytes;
    ProgramName name; ///< a program's: one the PocketStation lists; a save from a .mcs: its own, byte for byte
    bool program;
    std::size_t first_block; ///< 1 to SAVE_BLOCKS
    std::size_t blocks;
    ProgramProblems problems; ///< its header checked as it will be on the card, with its name there
};

/// The programs for one card, gathered from one input after another: each
/// one's bytes are copied in, so that the next input can be loaded where
/// the last one was. Large (a card's save blocks): keep it in static storage.
struct CardContents {
    std::array<std::uint8_t, SAVE_BLOCKS * BLOCK_SIZE> bytes{};
    std::array<CardSave, SAVE_BLOCKS> saves{};
    std::size_t count = 0;  ///< the saves that fit
    std::size_t programs = 0; ///< every program offered, those that did not fit included
    std::size_t blocks = 0;   ///< the blocks every program offered needs

    [[nodiscard]] std::span<const CardSave> view() const { return std::span(saves).first(count); }
};

/// Offers a save, named `name` (for a program, one listable_program_name
/// accepts), to the card after those before it. It is copied in while it
/// fits; its blocks count in `contents.blocks` either way.
void add_to_card(CardContents& contents, std::span<const std::uint8_t> save, const ProgramName& name, bool program = true);

/// What one input gave the card, as romsift-pack gathers it.
struct GatheredInput {
    std::size_t saves = 0; ///< the saves it gave: a .mcs's one, or its programs
    std::optional<SingleSave::Fault> fault; ///< a .mcs refused
};

/// Gathers one input's saves: a single-save (.mcs) file's save, whatever it
/// holds, under its stored name; else every program the file gives.
/// `chosen_name`, when given, names a program instead.
GatheredInput gather_input(CardContents& contents, const InputFile& input, const ProgramName* chosen_name);

/// Input `input` (from 0) of `inputs` gives no program, in the words of
/// romsift-pack and romsift-unpack, into `out`.
std::string_view no_program_words(std::size_t input, std::size_t inputs, std::span<char> out);

/// `programs` programs of `blocks` blocks in all take more than a card
/// holds, in the words of romsift-pack and romsift-unpack, into `out`.
std::string_view too_large_words(std::size_t programs, std::size_t blocks, std::span<char> out);

/// Why a single-save file is refused, in romsift-pack's words, into `out`.
std::string_view single_save_fault_words(SingleSave::Fault fault, std::span<char> out);

/// The gathered saves put onto a card the user has.
struct OntoCard {
    std::optional<EditRefusal> refusal; ///< why they cannot go on it; nothing else is set then
    CardChanges changes;
    std::size_t size = 0; ///< of the image written
};

/// Puts the gathered saves onto `card` (its directory sound; the saves
/// that --remove names already marked deleted), changing it, and writes
/// the card image of `form` to the start of `out`: a .gme keeps
/// `card_header` (a .gme's own header; empty for any other) with its copies
/// refreshed and the comments of the blocks taken cleared, or gets a fresh
/// one.
OntoCard pack_onto(WritableCard card, const CardContents& contents, PackForm form,
                   std::span<const std::uint8_t> card_header, ImageBuffer out);

/// Why the gathered programs cannot go on one card, if they cannot.
struct PackRefusal {
    enum class Reason : std::uint8_t { too_many_blocks, same_name } reason;
    std::size_t blocks; ///< too_many_blocks: the blocks they need
    ProgramName name;   ///< same_name: the name two programs would get
};
std::optional<PackRefusal> check_card_contents(const CardContents& contents);

/// The refusal in romsift-pack's words (after "romsift-pack: "), into `out`
/// (zero-terminated, cut to fit).
std::string_view describe_refusal(const PackRefusal& refusal, const CardContents& contents, std::span<char> out);

/// Why new saves cannot go on a card, in romsift-pack's words (after
/// "romsift-pack: "); names are shown with every byte beyond printable ASCII
/// as \xNN.
std::string_view describe_edit_refusal(const EditRefusal& refusal, std::span<char> out);

/// A save's name as it is safe to show: bytes beyond printable ASCII as \xNN.
std::string_view shown_name(const ProgramName& name, std::span<char> out);

/// The form a card is written in, by its file's extension.
enum class OutputForm : std::uint8_t {
    gme,         ///< .gme
    raw,         ///< .mcr, .mcd, .mc, .srm, .ps, .psm, .ddf, .gmd, .gmf, .bin, any other, none
    no_header,   ///< .vgs, .mem: refused, no documented header to write
    signed_card, ///< .vmp: refused, it needs the console's signature
    one_save,    ///< .mcs, .psv: refused, they hold one save
};

/// The form for an extension (lower case, without its dot; "" for none).
OutputForm output_form(std::string_view extension);

/// Why a form is refused, in romsift-pack's words (after "romsift-pack: "),
/// naming the forms it writes.
std::string_view describe_form_refusal(OutputForm form, std::string_view extension, std::span<char> out);

/// Writes a freshly formatted card holding the gathered programs (which
/// check_card_contents accepts) in consecutive blocks from block 1, to the
/// start of `out`; returns packed_size(form).
std::size_t pack_card(const CardContents& contents, PackForm form, ImageBuffer out);

} // namespace romsift
