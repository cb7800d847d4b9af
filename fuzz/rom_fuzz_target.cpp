// Fuzz target: arbitrary bytes are the loaded bytes of a card image (the
// first CARD_IMAGE_SIZE of them, as loading takes them) and go through
// locate_rom and build_rom_image. Every result is checked against a second,
// deliberately plain model of the rule, and against the ROM image invariants.
// The rule reads the fuzzer's own buffer, so AddressSanitizer stops any read
// past the loaded bytes; everything here costs what the input's bytes cost.
#include "fuzz_check.h"
#include "rom_extract.h"
#include "scan.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

using namespace romsift;

struct ModelResult {
    bool any_data = false; // false for an all-zero card
    std::size_t last_data = 0;
    bool found = false;
    std::size_t rom_start = 0;
    std::size_t padded_length = 0;
};

// The rule, one byte at a time, nothing clever. The zeros that follow the
// loaded bytes in a card image can hold neither the last non-zero byte nor an
// identifier, so the loaded bytes are all there is to look at.
ORACLE ModelResult plain_model(ByteView loaded)
{
    const std::uint8_t* card = loaded.data(); // span's checked operator[] would be a call per byte
    ModelResult result;
    for (std::size_t i = loaded.size(); i-- > 0;) {
        if (card[i] != 0) {
            result.any_data = true;
            result.last_data = i;
            break;
        }
    }
    if (!result.any_data) {
        return result;
    }
    for (std::size_t zero_at = result.last_data; zero_at >= 3; --zero_at) {
        if (card[zero_at - 3] == 'M' && card[zero_at - 2] == 'C' && card[zero_at - 1] == 'X' && card[zero_at] == '0') {
            if (zero_at - 3 < 82) {
                return result; // no room for the header frame before it
            }
            result.found = true;
            result.rom_start = zero_at - 3 - 82;
            const std::size_t length = result.last_data - result.rom_start + 1;
            result.padded_length = length % 16 != 0 ? length + 16 - length % 16 : length;
            return result;
        }
    }
    return result;
}

using romsift::fuzz::check;

// Byte by byte: std::equal may become a memcmp call, which the fuzzer hooks.
// Raw pointers and literals throughout the oracle: a library call such as
// std::array's operator[] cannot be inlined into a function whose sanitizer
// attributes differ, and would cost a call per byte.
ORACLE bool is_rom_id_at(const std::uint8_t* bytes)
{
    return bytes[0] == 'M' && bytes[1] == 'C' && bytes[2] == 'X' && bytes[3] == '0';
}

std::array<std::uint8_t, CARD_IMAGE_SIZE> rom;

// The ROM image invariants, over the bytes the image holds.
ORACLE void check_rom_image(const std::uint8_t* card, const ModelResult& model)
{
    const std::uint8_t* image = rom.data();
    const std::size_t rom_length = model.last_data - model.rom_start + 1;
    // Loops, not std::equal: the fuzzer's memcmp hook would weigh every byte.
    bool copied = true;
    for (std::size_t i = 0; i < rom_length; ++i) {
        copied = copied && image[i] == card[model.rom_start + i];
    }
    check(copied, "ROM image bytes differ from the card image");
    check(model.padded_length % ROM_ALIGN == 0, "padded_length is not a multiple of ROM_ALIGN");
    check(model.padded_length >= 96 && model.padded_length <= CARD_IMAGE_SIZE, "padded_length out of range");
    check(is_rom_id_at(image + ROM_ID_OFFSET), "no MCX0 at ROM_ID_OFFSET");
    check(image[rom_length - 1] != 0, "last byte before the padding is zero");
    bool padded_with_zeros = true;
    for (std::size_t i = rom_length; i < model.padded_length; ++i) {
        padded_with_zeros = padded_with_zeros && image[i] == 0;
    }
    check(padded_with_zeros, "pad bytes are not zero");
    // That no later "MCX0" ends at or before last_data is the model's own
    // search, which runs backwards from last_data and stops at the first.
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteView card(data, std::min(size, CARD_IMAGE_SIZE));
    const ModelResult model = plain_model(card);

    // The zero scan on its own, so that a fault shows where it is; the
    // identifier scan through locate_rom, whose answer is the scan's less 85.
    const std::size_t last_data = last_nonzero(card);
    check(model.any_data ? last_data == model.last_data : last_data == NOT_FOUND,
          "the last non-zero byte differs from the model");
    const std::optional<RomLocation> location = locate_rom(card);
    check(location.has_value() == model.found, "found or not found differs from the model");
    if (!location) {
        return 0;
    }
    check(location->rom_start == model.rom_start, "rom_start differs from the model");
    check(location->last_data == model.last_data, "last_data differs from the model");

    // Stale bytes where the image goes, and one byte past it, show that every
    // output byte is written and nothing after them.
    const std::size_t stale_end = std::min(model.padded_length + 1, rom.size());
    std::fill(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(stale_end), std::uint8_t{0xA5});
    const std::size_t padded_length = build_rom_image(card, *location, rom);
    check(padded_length == model.padded_length, "padded_length differs from the model");
    check(stale_end == padded_length || rom[padded_length] == 0xA5, "a byte past the ROM image was written");

    check_rom_image(card.data(), model);
    return 0;
}
