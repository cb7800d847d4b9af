// The files that hold a whole memory card: which form a file is (a raw card,
// or one after a .gme, .vgs or .vmp header), which form a name asks for,
// and the header a written card gets. Over bytes in memory; every value
// read from a file is untrusted.
#pragma once

#include "card_format.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace romsift {

/// The form's name as files and the page call it: "raw", "gme", "vgs", "vmp".
const char* card_form_name(CardForm form);

/// The form a file's name asks for, by its extension (lower case, without
/// its dot; "" for none): its row, raw for any extension no row names.
const CardContainer& form_of_extension(std::string_view extension);

/// Why a card is not written as `form` (whose writing is a refusal), in
/// romsift-pack's words (after "romsift-pack: "), naming the forms it writes.
std::string_view form_refusal_words(const CardContainer& form, std::string_view extension, std::span<char> out);

/// Writes the header of a card written as `form` (card_offset_of(form)
/// bytes, none for raw) before `card`: for a .gme, its copies of each
/// block's state and next bytes, over `kept` (a .gme's own header, which
/// keeps its comments but those of the blocks in `cleared`) or over a fresh
/// header when `kept` is empty; for a form written only over a card of the
/// form (.vgs), `kept`, its header, as it was.
void write_card_header(CardForm form, std::span<std::uint8_t> header, CardView card, ByteView kept,
                       const std::array<bool, SAVE_BLOCKS>& cleared);

struct CardFile {
    CardForm form;
    std::size_t card_offset; ///< where the card starts in the file
};

/// The whole card in a whole file's bytes, told by the file's size and its
/// first bytes, never by its name. Nothing for any other file.
std::optional<CardFile> find_card(ByteView file);

} // namespace romsift
