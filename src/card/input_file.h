// What one input file gives, read once: the rule's cut and its .bin, the card
// the file holds, a single save, and every program in it, with the choices
// that romsift-pack, romsift-unpack and the page make of them alike. Over
// bytes in memory; the drivers own the files.
#pragma once

#include "card_report.h"
#include "programs.h"
#include "rom_extract.h"
#include "single_save.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace romsift {

struct InputFile {
    ByteView bytes;          ///< the file's first bytes, at most CARD_IMAGE_SIZE
    bool whole_file = false; ///< they are all of it
    std::optional<RomLocation> cut; ///< where the rule finds the program
    ByteView rom_image;      ///< the rule's .bin, as romsift writes it; empty without a cut
    CardReport report;       ///< the file in card terms, beside the cut
    std::optional<SingleSave> single_save; ///< a single-save (.mcs) file's save, or its fault
    ProgramList programs;    ///< every program it gives (see list_programs)
    /// The program whose own .bin mends the rule's, where the rule's is not a
    /// working program: the card save the cut starts, when the sound
    /// directory says that its blocks are not the cut's.
    std::optional<std::size_t> program_alone;
    /// The rule's .bin concerns a listed program (the one a file that is not
    /// a card gives, or the card save the cut starts): its checks are that
    /// program's.
    bool rom_image_listed = false;
    /// Every program takes at most the SAVE_BLOCKS blocks a card holds.
    bool programs_fit = true;

    /// A whole card whose directory is sound: a card saves can go onto.
    [[nodiscard]] bool sound_card() const { return report.sound_card(); }
    /// Whether save block `number` (1 to SAVE_BLOCKS) is one of a listed program's.
    [[nodiscard]] bool program_block(std::size_t number) const;
};

/// Reads `file` (see list_programs for `whole_file` and `file_name`). The
/// rule's .bin is built in `rom_scratch`, programs put together from a
/// card's blocks in `program_scratch`: the result points into both, and
/// into `file`, so all three must outlive it.
InputFile read_input_file(ByteView file, bool whole_file, std::string_view file_name, ImageBuffer rom_scratch,
                          ImageBuffer program_scratch);

} // namespace romsift
