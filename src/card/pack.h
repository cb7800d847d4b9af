// Gathering the saves for a card from one input after another, in the
// order given, and the words romsift-pack and romsift-unpack share for an
// input that gives none or too much. Functions over bytes in memory; the
// drivers own the files.
#pragma once

#include "single_save.h"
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

/// One save on the card to be: its bytes and its name.
struct CardSave {
    std::span<const std::uint8_t> bytes;
    SaveName name; ///< a program's: one the PocketStation lists; a save from a .mcs: its own, byte for byte
    bool program;
    std::size_t blocks;
    ProgramProblems problems; ///< its header checked as it will be on the card, with its name there
};

/// The saves for one card, gathered from one input after another: each
/// one's bytes are copied in, so that the next input can be loaded where
/// the last one was. Large (a card's save blocks): keep it in static storage.
struct CardContents {
    std::array<std::uint8_t, SAVE_BLOCKS * BLOCK_SIZE> bytes{};
    std::array<CardSave, SAVE_BLOCKS> saves{};
    std::size_t count = 0;   ///< the saves that fit, in `saves`
    std::size_t offered = 0; ///< every save offered, those that did not fit included
    std::size_t blocks = 0;  ///< the blocks every save offered needs
    std::size_t programs = 0; ///< the programs among the saves offered

    [[nodiscard]] std::span<const CardSave> view() const { return std::span(saves).first(count); }
    /// Empty again. The bytes stay: each save's blocks are written whole as it is added.
    void clear()
    {
        count = 0;
        offered = 0;
        blocks = 0;
        programs = 0;
    }
};

/// Offers a save, named `name`, to the card after those before it. It is
/// copied in while it fits; its blocks count in `contents.blocks` either
/// way. A program's header checks, as it will be on the card, are
/// `checked` (from check_program, named again by with_name), or made here.
void add_to_card(CardContents& contents, std::span<const std::uint8_t> save, const SaveName& name, bool program = true,
                 std::optional<ProgramProblems> checked = std::nullopt);

/// What one input gave the card, as romsift-pack gathers it.
struct GatheredInput {
    std::size_t saves = 0; ///< the saves it gave: a .mcs's one, or its programs
    std::optional<SingleSave::Fault> fault; ///< a .mcs refused
};

/// Gathers one input's saves: a single-save (.mcs) file's save, whatever it
/// holds, under its stored name; else every program the file gives.
/// `chosen_name`, when given, names a program instead.
GatheredInput gather_input(CardContents& contents, const InputFile& input, const SaveName* chosen_name);

/// Input `input` (from 0) of `inputs` gives no program, in the words of
/// romsift-pack and romsift-unpack, into `out`.
std::string_view no_program_words(std::size_t input, std::size_t inputs, std::span<char> out);

/// `programs` programs of `blocks` blocks in all take more than a card
/// holds, in the words of romsift-pack and romsift-unpack, into `out`.
std::string_view too_large_words(std::size_t programs, std::size_t blocks, std::span<char> out);

} // namespace romsift
