// Which files hold a whole memory card: a raw card, or one after a .gme, .vgs
// or .vmp header. Read-only, over bytes in memory; every value read from a
// file is untrusted.
#pragma once

#include "card_format.h"

#include <optional>

namespace romsift {

/// The form's name as files and the page call it: "raw", "gme", "vgs", "vmp".
const char* card_form_name(CardForm form);

struct CardFile {
    CardForm form;
    std::size_t card_offset; ///< where the card starts in the file
};

/// The whole card in a whole file's bytes, told by the file's size and its
/// first bytes, never by its name. Nothing for any other file.
std::optional<CardFile> find_card(ByteView file);

} // namespace romsift
