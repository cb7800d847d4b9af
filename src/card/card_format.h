// The PlayStation memory card, the files that carry it, and the PocketStation
// program header: every dimension and value the card module reads or writes.
// Numbers on the card are little-endian.
#pragma once

#include "rom_extract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace romsift {

// The card: 16 blocks of 64 frames of 128 bytes. Block 0 is the card's own
// (header, directory, broken-frame list); blocks 1 to 15 hold saves.
inline constexpr std::size_t FRAME_SIZE = 128;
inline constexpr std::size_t FRAMES_PER_BLOCK = 64;
inline constexpr std::size_t BLOCK_SIZE = FRAME_SIZE * FRAMES_PER_BLOCK; // 8,192
inline constexpr std::size_t BLOCK_COUNT = 16;
inline constexpr std::size_t SAVE_BLOCKS = BLOCK_COUNT - 1; ///< blocks 1 to 15
inline constexpr std::size_t CARD_SIZE = BLOCK_SIZE * BLOCK_COUNT; // 131,072
/// The card alone, its CARD_SIZE bytes: read, and being changed.
using CardView = std::span<const std::uint8_t, CARD_SIZE>;
using WritableCard = std::span<std::uint8_t, CARD_SIZE>;
/// Byte 127 of every frame of block 0 is the XOR of bytes 0 to 126.
inline constexpr std::size_t CHECK_BYTE = FRAME_SIZE - 1;

/// The card's header frame, and so the card itself, opens with this.
inline constexpr std::string_view CARD_MARK{"MC"};

// Files that carry a card, told apart by size and by their first bytes.
inline constexpr std::size_t GME_HEADER_SIZE = 3'904; ///< DexDrive .gme
inline constexpr std::size_t VGS_HEADER_SIZE = 64;    ///< .vgs and .mem
inline constexpr std::size_t VMP_HEADER_SIZE = 0x80;  ///< PSP .vmp
static_assert(GME_HEADER_SIZE + CARD_SIZE == CARD_IMAGE_SIZE, "a .gme is the rule's card image");

/// The forms of file a card is read from and written to.
enum class CardForm : std::uint8_t {
    raw,      ///< the card alone: CARD_SIZE bytes, CARD_MARK at 0
    gme,      ///< DexDrive: the card after a GME_HEADER_SIZE header
    vgs,      ///< .vgs or .mem: "VgsM", the card after VGS_HEADER_SIZE bytes
    vmp,      ///< PSP: 0x00 "PMV", the card after VMP_HEADER_SIZE bytes
    one_save, ///< a file of one save (.mcs, .psv): no card at all
};

/// How romsift-pack writes a card under the form's name.
enum class FormWriting : std::uint8_t {
    fresh,       ///< made anew: the card, after its header if it has one
    kept,        ///< only over a card of the form (--onto), its header kept: no documented header to make
    signed_card, ///< refused: it needs a signature only the console's key makes
    one_save,    ///< refused: the form holds one save, not a card
};

/// One form of file: how it is named, how a card in it is recognised (by
/// size and content, never by name), and how it is written.
struct CardContainer {
    CardForm form;
    const char* name; ///< as files and the page call it
    /// The extensions that name it, lower case, without the dot. Raw is
    /// also the form of every other extension, and of none.
    std::array<std::string_view, 7> extensions;
    bool holds_card;         ///< a whole card: CARD_SIZE bytes after card_offset
    std::size_t card_offset; ///< the header's size
    std::string_view mark;   ///< at the start of the file; the card then opens with CARD_MARK
    FormWriting writing;
};

/// Every form, one row each.
inline constexpr std::array CARD_CONTAINERS{
    CardContainer{CardForm::raw, "raw", {"mcr", "mcd", "mc", "srm", "ps", "psm", "ddf"}, true, 0, std::string_view{},
                  FormWriting::fresh},
    CardContainer{CardForm::gme, "gme", {"gme"}, true, GME_HEADER_SIZE, std::string_view{}, FormWriting::fresh},
    CardContainer{CardForm::vgs, "vgs", {"vgs", "mem"}, true, VGS_HEADER_SIZE, std::string_view{"VgsM", 4},
                  FormWriting::kept},
    CardContainer{CardForm::vmp, "vmp", {"vmp"}, true, VMP_HEADER_SIZE, std::string_view{"\0PMV", 4},
                  FormWriting::signed_card},
    CardContainer{CardForm::one_save, "one save", {"mcs", "psv"}, false, 0, std::string_view{}, FormWriting::one_save},
};

/// The row of a form.
constexpr const CardContainer& container_of(CardForm form)
{
    return CARD_CONTAINERS.at(static_cast<std::size_t>(form));
}

constexpr bool containers_in_order()
{
    for (std::size_t i = 0; i < CARD_CONTAINERS.size(); ++i) {
        if (static_cast<std::size_t>(CARD_CONTAINERS.at(i).form) != i) {
            return false;
        }
    }
    return true;
}
static_assert(containers_in_order(), "every form has its row, in order");

/// Where the card starts in a file of the form: after its header.
constexpr std::size_t card_offset_of(CardForm form)
{
    return container_of(form).card_offset;
}

// The .gme header, before the card.
inline constexpr std::string_view GME_SIGNATURE{"123-456-STD"}; ///< at 0, then a zero byte
inline constexpr std::size_t GME_FORMAT_AT = 0x10;              ///< GME_FORMAT
inline constexpr std::array<std::uint8_t, 5> GME_FORMAT{0x00, 0x00, 0x01, 0x00, 0x01};
inline constexpr std::size_t GME_STATES_AT = 0x15; ///< byte 0 of frames 0 to 15 of block 0
inline constexpr std::size_t GME_NEXTS_AT = 0x25;  ///< byte ENTRY_NEXT_AT of the same frames
inline constexpr std::size_t GME_COMMENTS_AT = 0x40; ///< one comment per block 1 to 15, zero-padded
inline constexpr std::size_t GME_COMMENT_SIZE = 256;
static_assert(GME_COMMENTS_AT + SAVE_BLOCKS * GME_COMMENT_SIZE == GME_HEADER_SIZE, "the comments end the header");

// Block 0: frame 0 the header ("MC"), frames 1 to 15 the directory (one
// entry per save block), frames 16 to 35 the broken-frame list, 36 to 55 the
// frames that replace broken ones, 56 to 62 unused, 63 a copy of frame 0.
inline constexpr std::size_t BROKEN_LIST_FRAME = 16;
inline constexpr std::size_t BROKEN_LIST_LENGTH = 20;
inline constexpr std::size_t REPLACEMENT_FRAME = 36;
inline constexpr std::size_t HEADER_COPY_FRAME = 63;
inline constexpr std::uint32_t NO_BROKEN_FRAME = 0xFFFF'FFFF;

// A directory entry.
inline constexpr std::size_t ENTRY_STATE_AT = 0; ///< 32 bits
inline constexpr std::size_t ENTRY_SIZE_AT = 4;  ///< 32 bits: the save's bytes, in its first block's entry
inline constexpr std::size_t ENTRY_NEXT_AT = 8;  ///< 16 bits: the next block less one, or NO_NEXT_BLOCK
inline constexpr std::size_t ENTRY_NAME_AT = 0x0A;
inline constexpr std::size_t NAME_LENGTH = 20; ///< at most, then a zero byte
inline constexpr std::uint16_t NO_NEXT_BLOCK = 0xFFFF;
/// Any save's name, as the directory stores it: up to NAME_LENGTH bytes,
/// zero-terminated here.
using SaveName = std::array<char, NAME_LENGTH + 1>;

inline constexpr std::uint32_t STATE_FIRST = 0x51; ///< the first (or only) block of a save in use
inline constexpr std::uint32_t STATE_MIDDLE = 0x52;
inline constexpr std::uint32_t STATE_LAST = 0x53;
inline constexpr std::uint32_t STATE_FREE = 0xA0; ///< never used since formatting
/// A deleted save keeps its states, raised by this: 0xA1 to 0xA3.
inline constexpr std::uint32_t DELETED_OFFSET = 0xA1 - 0x51;

/// A PocketStation program's name has this as its 7th character; the
/// PocketStation's menu lists no other.
inline constexpr std::size_t NAME_PROGRAM_MARK_AT = 6;
inline constexpr char NAME_PROGRAM_MARK = 'P';

/// A single-save file (.mcs) opens with its first block's directory entry,
/// then holds its blocks in chain order.
inline constexpr std::size_t SINGLE_SAVE_HEADER = FRAME_SIZE;

// A save's first frame, its title frame.
inline constexpr std::string_view TITLE_MARK{"SC"}; ///< at 0
inline constexpr std::size_t TITLE_ICON_FLAG_AT = 2;   ///< 0x11 to 0x13: an icon of 1 to 3 frames
inline constexpr std::uint8_t ICON_FLAG_LOWEST = 0x11;
inline constexpr std::uint8_t ICON_FLAG_HIGHEST = 0x13;
/// The icon flag's low bits: the colour icon's frames, after the title frame.
inline constexpr std::uint8_t ICON_FLAG_FRAMES = 0x0F;
inline constexpr std::size_t TITLE_TEXT_AT = 4; ///< Shift-JIS, zero-padded
inline constexpr std::size_t TITLE_TEXT_SIZE = 0x40;
inline constexpr std::size_t TITLE_PALETTE_AT = 0x60; ///< 16 colours of 16 bits: 5 bits each of red, green, blue
inline constexpr std::size_t COLOUR_ICON_SIDE = 16; ///< pixels; a frame is 4 bits a pixel, low nibble leftmost

// The PocketStation part of a program's title frame.
inline constexpr std::size_t PROGRAM_VIEWER_ICONS_AT = 0x50; ///< 16 bits: mono icon frames for the file viewer
/// At ROM_ID_OFFSET: ROM_ID, or this for a program followed by a snapshot.
inline constexpr std::array<std::uint8_t, 4> ROM_ID_WITH_SNAPSHOT = {'M', 'C', 'X', '1'};
inline constexpr std::size_t PROGRAM_ICON_COUNT_AT = 0x56;   ///< entries in the mono icon list
inline constexpr std::size_t PROGRAM_FUNCTION_COUNT_AT = 0x57;
inline constexpr std::size_t PROGRAM_ENTRY_AT = 0x5C; ///< 32 bits, as mapped: file offset + PROGRAM_BASE, bit 0 for Thumb
inline constexpr std::uint32_t PROGRAM_BASE = 0x0200'0000;
inline constexpr std::size_t SNAPSHOT_SIZE = 0x800;     ///< after the colour icons of an "MCX1" program
inline constexpr std::size_t FUNCTION_ENTRY_SIZE = 8;   ///< the table is rounded up to whole frames
inline constexpr std::size_t ICON_ENTRY_SIZE = 8;       ///< frame count (16), delay (16), address (32)
inline constexpr std::size_t MONO_ICON_FRAME_SIZE = FRAME_SIZE; ///< 32 x 32 at one bit a pixel
inline constexpr std::size_t MONO_ICON_SIDE = 32; ///< a row is 32 bits, little-endian, bit 0 leftmost; 1 is dark

inline std::uint16_t read_u16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t read_u32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(read_u16(bytes)) | static_cast<std::uint32_t>(read_u16(bytes + 2)) << 16;
}

inline void write_u16(std::uint8_t* bytes, std::uint16_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8U);
}

inline void write_u32(std::uint8_t* bytes, std::uint32_t value)
{
    write_u16(bytes, static_cast<std::uint16_t>(value));
    write_u16(bytes + 2, static_cast<std::uint16_t>(value >> 16U));
}

/// What byte CHECK_BYTE of a block-0 frame must hold: the XOR of the bytes before it.
inline std::uint8_t frame_check_byte(const std::uint8_t* frame)
{
    std::uint8_t check = 0;
    for (std::size_t i = 0; i < CHECK_BYTE; ++i) {
        check ^= frame[i];
    }
    return check;
}

/// Makes the check byte of a block-0 frame right.
inline void seal_frame(std::span<std::uint8_t, FRAME_SIZE> frame)
{
    frame[CHECK_BYTE] = frame_check_byte(frame.data());
}

} // namespace romsift
