// Reading the inputs of romsift-pack and romsift-unpack: what one input file
// gives, a user's card, and a name given on the command line.
#pragma once

#include "io_status.h"
#include "load_card_image.h"
#include "options.h"
#include "open_file.h"
#include "edit.h"
#include "input_file.h"
#include "programs.h"

#include <array>
#include <optional>
#include <string_view>

namespace romsift::commands {

/// The argument as ASCII, or nothing when it is longer than a name on a
/// card or holds a character that is not printable ASCII.
std::optional<SaveName> ascii_name(const PathChar* argument);

using FileNameBuffer = std::array<char, FILE_NAME_LIMIT + 1>;

/// The input's name without its folders, for the name of a program file
/// NAME.bin: as usable_file_name gives it, from the platform's characters.
std::string_view base_name_of(const PathChar* path, FileNameBuffer& buffer);

/// The card image at `path` read into `input`, and its card alone copied
/// into `card` when it is a whole card whose directory is sound: or why not.
struct ReadCard {
    IoStatus status;      ///< why the file could not be read
    SoundCardFile sound;  ///< when it was: the card, or why it is none
};
ReadCard read_sound_card(const PathChar* path, ImageBuffer input, WritableCard card);

/// Fails the run for a card that could not be read: "NAME: PATH: REASON".
int fail_on_card(const CommandText& command, const PathChar* path, const ReadCard& read);

/// One input file read: what it gives, or why it could not be read. Its
/// bytes live in `input`, its .bin in `rom_scratch` and programs put
/// together from a card's blocks in `program_scratch`: all three must
/// outlive it.
struct ReadInput {
    IoStatus status;
    InputFile file;
};
ReadInput read_input(const PathChar* input_path, ImageBuffer input, ImageBuffer rom_scratch, ImageBuffer program_scratch);

} // namespace romsift::commands
