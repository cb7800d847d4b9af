// Loading the input file: its first CARD_IMAGE_SIZE bytes, and whether it
// holds exactly that many.
#pragma once

#include "io_status.h"
#include "open_file.h"
#include "rom_extract.h"

#include <span>

namespace romsift {

/// What loading put in the buffer.
struct LoadedFile {
    IoStatus status;         ///< why the input could not be opened or read; nothing else is set then
    ByteView bytes;         ///< the input's first bytes, at the start of the buffer
    bool card_sized = false; ///< the input holds exactly CARD_IMAGE_SIZE bytes

    /// The bytes are the whole file: it is shorter than the buffer, or just fills it.
    [[nodiscard]] bool whole() const { return bytes.size() < CARD_IMAGE_SIZE || card_sized; }
};

/// Reads the first CARD_IMAGE_SIZE bytes of the file at `input_path` into the
/// start of `buffer`; writes nothing past them. Prints nothing.
LoadedFile load_card_image(const PathChar* input_path, ImageBuffer buffer);

/// Whether the file at `path` holds exactly `bytes`, or why it could not be
/// read; `scratch` is read into.
struct Comparison {
    IoStatus status;
    bool same = false;
};
Comparison file_holds(const PathChar* path, std::span<const std::uint8_t> bytes, ImageBuffer scratch);

} // namespace romsift
