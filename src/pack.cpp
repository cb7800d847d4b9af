// Putting a program on a freshly formatted card; see pack.h.
#include "pack.h"

#include <algorithm>
#include <cassert>

namespace romsift {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view GME_SIGNATURE = "123-456-STD"sv;
// The header fields adjoin: the five format bytes at 0x10 end where the first table starts (0x15),
// and its 16 entries end where the second starts (0x25).
constexpr std::size_t GME_FORMAT_BYTES = 0x10;   ///< 00 00 01 00 01
constexpr std::size_t GME_FIRST_BYTES = 0x15;    ///< byte 0 of frames 0 to 15 of block 0
constexpr std::size_t GME_NEXT_BYTES = 0x25;     ///< byte 8 of the same frames
constexpr std::size_t SINGLE_SAVE_HEADER = FRAME_SIZE; ///< an .mcs file: the first block's directory entry

// Low byte first whatever the CPU's byte order: 0x0102 is stored as 02 01.
void put_u16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8U);
}

void put_u32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value)
{
    put_u16(bytes, at, static_cast<std::uint16_t>(value));
    put_u16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16U));
}

// The check byte is computed from the frame as it stands, so sealing comes after the frame's other
// writes; a later change needs a new seal.
void seal(std::span<std::uint8_t> frame)
{
    frame[CHECK_BYTE] = frame_check_byte(frame.data());
}

/// A title frame with a PocketStation identifier: "SC", then "MCX0" or "MCX1" at 0x52.
bool is_program(CardBytes bytes)
{
    // The length test comes first and guards the indexing after it: a shorter input is refused
    // before its identifier bytes are read.
    return bytes.size() >= PROGRAM_ID + 4 && bytes[0] == 'S' && bytes[1] == 'C' && bytes[PROGRAM_ID] == 'M'
           && bytes[PROGRAM_ID + 1] == 'C' && bytes[PROGRAM_ID + 2] == 'X'
           && (bytes[PROGRAM_ID + 3] == '0' || bytes[PROGRAM_ID + 3] == '1');
}

// A single-save file: the directory entry of its first block, then its
// blocks in chain order.
std::optional<ProgramToPack> single_save_program(CardBytes file)
{
    // The first test keeps the unsigned subtraction from wrapping and refuses a header with no
    // block behind it. With 128-byte frames and 8,192-byte blocks, 8,320 bytes pass, while 8,192
    // leave 8,064 and fail.
    if (file.size() <= SINGLE_SAVE_HEADER || (file.size() - SINGLE_SAVE_HEADER) % BLOCK_SIZE != 0) {
        return std::nullopt;
    }
    const DirectoryEntry entry = read_directory_entry(file.data());
    const CardBytes blocks = file.subspan(SINGLE_SAVE_HEADER);
    if (entry.state != BlockState::first || !is_program(blocks)) {
        return std::nullopt;
    }
    // A view into `file`, not a copy: the input buffer must outlive the result.
    return ProgramToPack{.bytes = blocks, .name = entry.name, .origin = ProgramOrigin::single_save};
}

} // namespace

std::optional<ProgramToPack> find_program_to_pack(CardBytes file, bool whole_file,
                                                  std::span<std::uint8_t, CARD_IMAGE_SIZE> scratch)
{
    // The ROM image is built in `scratch` too: the program is put together
    // there only in place of it.
    const std::optional<RomLocation> cut = locate_rom(file);
    // Without a cut the length is 0 and `bin` is empty; the other overload then returns nothing
    // instead of reaching for it.
    const std::size_t bin_length = cut ? build_rom_image(file, *cut, scratch) : 0;
    const std::span<const std::uint8_t> bin = std::span(scratch).first(bin_length);
    return find_program_to_pack(file, whole_file, cut, bin, report_card(file, whole_file, cut, bin), scratch);
}

std::optional<ProgramToPack> find_program_to_pack(CardBytes file, bool whole_file, std::optional<RomLocation> cut,
                                                  std::span<const std::uint8_t> bin, const CardReport& report,
                                                  std::span<std::uint8_t, CARD_IMAGE_SIZE> scratch)
{
    // The single-save test rests on the file's exact length, which a partly loaded file can't
    // give.
    if (whole_file) {
        if (std::optional<ProgramToPack> save = single_save_program(file)) {
            return save;
        }
    }
    // Taken whole, even when only its start was loaded: its size then tells
    // that it is larger than a card holds.
    if (is_program(file)) {
        return ProgramToPack{.bytes = file, .name = {}, .origin = ProgramOrigin::bare};
    }
    // A save of a sound directory whose chain is whole: its own blocks.
    if (report.program_first != 0 && report.directory.problems.empty()) {
        const DirectoryEntry& entry = report.directory.block(report.program_first);
        // The directory's size must agree with the chain's length, so a two-block chain needs
        // 16,384. On a mismatch the cut is used instead.
        if (entry.save_size == report.program_blocks.count * BLOCK_SIZE) {
            // This may overwrite `bin`, which is harmless here because the function returns the
            // copied blocks at once.
            const std::size_t copied = copy_program_blocks(file, report, scratch);
            return ProgramToPack{.bytes = std::span(scratch).first(copied),
                                 .name = entry.name,
                                 .origin = ProgramOrigin::card_save};
        }
    }
    if (!cut) {
        return std::nullopt;
    }
    return ProgramToPack{.bytes = bin, .name = {}, .origin = ProgramOrigin::cut};
}

bool acceptable_program_name(std::string_view name)
{
    // The length tests precede the index, so a name too short to have a 7th character is refused
    // without reading past it.
    if (name.empty() || name.size() > NAME_LENGTH || name.size() <= NAME_PROGRAM_MARK_AT
        || name[NAME_PROGRAM_MARK_AT] != NAME_PROGRAM_MARK) {
        return false;
    }
    // Bytes above 0x7F fail whether `char` is signed or not: negative values miss the lower bound,
    // large ones the upper.
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E && c != '?' && c != '*'; });
}

ProgramName name_on_card(const ProgramToPack& program)
{
    return program.name[0] != 0 ? program.name : default_program_name(program.bytes);
}

ProgramName default_program_name(std::span<const std::uint8_t> program)
{
    std::uint32_t hash = 2'166'136'261U; // FNV-1a
    for (const std::uint8_t byte : program) {
        // XOR before multiply, with the product wrapping at 32 bits; changing either changes the
        // default names. No bytes at all would give 2,166,136,261, hence "BISCPSP36261".
        hash = (hash ^ byte) * 16'777'619U;
    }
    ProgramName name{};
    constexpr std::string_view prefix = "BISCPSP"sv;
    std::copy(prefix.begin(), prefix.end(), name.begin());
    std::uint32_t number = hash % 100'000U;
    // Digits are filled from the right, so small numbers keep leading zeros: 42 becomes "00042".
    // The rest of the array stays zero and ends the name.
    for (std::size_t i = prefix.size() + 5; i-- > prefix.size();) {
        name[i] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    return name;
}

std::size_t pack_card(std::span<const std::uint8_t> program, std::string_view name, PackForm form,
                      std::span<std::uint8_t, CARD_IMAGE_SIZE> out)
{
    const std::size_t blocks = blocks_for(program.size());
    // Callers keep these limits, since a build with NDEBUG drops the check; the copies below rely
    // on them to stay inside the card.
    assert(blocks >= 1 && blocks <= SAVE_BLOCKS && name.size() <= NAME_LENGTH);
    const std::size_t size = packed_size(form);
    const std::size_t card_offset = form == PackForm::gme ? GME_HEADER_SIZE : 0;
    // Later steps count on these zeros for unset entry fields, the bytes after a short name and
    // the tail of the last block. `program` must not lie in `out`, or it would be wiped here.
    std::fill_n(out.begin(), size, std::uint8_t{0});
    const std::span<std::uint8_t> card = std::span(out).subspan(card_offset, CARD_SIZE);
    const auto frame = [&](std::size_t number) { return card.subspan(number * FRAME_SIZE, FRAME_SIZE); };

    // Block 0 as formatting leaves it, with the program as the one save.
    frame(0)[0] = 'M';
    frame(0)[1] = 'C';
    seal(frame(0));
    for (std::size_t number = 1; number <= SAVE_BLOCKS; ++number) {
        const std::span<std::uint8_t> entry = frame(number);
        std::uint32_t state = STATE_FREE;
        std::uint16_t next = NO_NEXT_BLOCK;
        if (number <= blocks) {
            // Being first is tested before being last, so a one-block program is marked first with
            // no next block. Three blocks give first, middle, last, with links 1, 2 and none.
            state = number == 1 ? STATE_FIRST : (number == blocks ? STATE_LAST : STATE_MIDDLE);
            next = number == blocks ? NO_NEXT_BLOCK : static_cast<std::uint16_t>(number); // block number + 1, less one
        }
        put_u32(entry, ENTRY_STATE, state);
        put_u16(entry, ENTRY_NEXT, next);
        if (number == 1) {
            // Whole blocks, not the program's own length: 9,000 bytes are recorded as 16,384, the
            // equality find_program_to_pack asks of a card's save.
            put_u32(entry, ENTRY_SIZE, static_cast<std::uint32_t>(blocks * BLOCK_SIZE));
            std::copy(name.begin(), name.end(), entry.begin() + ENTRY_NAME);
        }
        seal(entry);
    }
    for (std::size_t i = 0; i < BROKEN_LIST_LENGTH; ++i) {
        const std::span<std::uint8_t> broken = frame(BROKEN_LIST_FRAME + i);
        put_u32(broken, 0, NO_BROKEN_FRAME);
        seal(broken);
    }
    // Replacement frames and the unused ones: erased.
    std::fill(card.begin() + REPLACEMENT_FRAME * FRAME_SIZE, card.begin() + HEADER_COPY_FRAME * FRAME_SIZE,
              std::uint8_t{0xFF});
    // Copied after frame 0 was sealed, so the copy carries its check byte too.
    std::copy_n(frame(0).begin(), FRAME_SIZE, frame(HEADER_COPY_FRAME).begin());

    // The blocks lie in sequence from block 1, matching the links written above.
    std::copy(program.begin(), program.end(), card.begin() + BLOCK_SIZE);

    if (form == PackForm::gme) {
        std::copy(GME_SIGNATURE.begin(), GME_SIGNATURE.end(), out.begin());
        constexpr std::array<std::uint8_t, 5> format_bytes{0x00, 0x00, 0x01, 0x00, 0x01};
        std::copy(format_bytes.begin(), format_bytes.end(), out.begin() + GME_FORMAT_BYTES);
        // Reads the finished frames back, so it must follow the directory loop. One byte per field
        // is kept: the low byte of each entry's state and link, and for frame 0 its 'M' and a
        // zero.
        for (std::size_t number = 0; number < BLOCK_COUNT; ++number) {
            out[GME_FIRST_BYTES + number] = frame(number)[0];
            out[GME_NEXT_BYTES + number] = frame(number)[ENTRY_NEXT];
        }
    }
    return size;
}

} // namespace romsift
