// Loading the input file: its first CARD_IMAGE_SIZE bytes, and whether it
// holds exactly that many.
#pragma once

#include "open_file.h"
#include "rom_extract.h"

#include <optional>
#include <span>

namespace romsift {

/// What loading put in the buffer.
struct LoadedCard {
    CardBytes bytes; ///< the input's first bytes, at the start of the buffer
    bool card_sized; ///< the input holds exactly CARD_IMAGE_SIZE bytes
};

/// Reads the first CARD_IMAGE_SIZE bytes of the file at `input_path` into the
/// start of `buffer`; writes nothing past them. Nothing when the input cannot
/// be opened or read. Prints nothing.
std::optional<LoadedCard> load_card_image(const PathChar* input_path, ImageBuffer buffer);

} // namespace romsift
