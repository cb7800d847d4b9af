// Fuzz target: arbitrary bytes are the loaded bytes of a card image (the
// first CARD_IMAGE_SIZE of them, as loading takes them) and go through
// locate_rom and build_rom_image. Every result is checked against a second,
// deliberately plain model of the rule, and against the ROM image invariants.
// The same bytes, as a whole file, go through the card directory reader,
// checked against a plain model of its own.
// The rule reads the fuzzer's own buffer, so AddressSanitizer stops any read
// past the loaded bytes; everything here costs what the input's bytes cost.
#include "card_directory.h"
#include "rom_extract.h"
#include "scan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The model and the checks are the oracle, not the code under test: the
// fuzzer's coverage hooks on their comparisons would cost a call per byte and
// tell it nothing about romsift.
#if defined(__clang__)
#define ORACLE __attribute__((no_sanitize("coverage")))
#else
#define ORACLE
#endif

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
ORACLE ModelResult plain_model(CardBytes loaded)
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

[[noreturn]] void fail(const char* what)
{
    (void)std::fprintf(stderr, "romsift fuzz check failed: %s\n", what);
    std::abort();
}

void check(bool condition, const char* what)
{
    if (!condition) {
        fail(what);
    }
}

// Byte by byte: std::equal may become a memcmp call, which the fuzzer hooks.
ORACLE bool is_rom_id_at(const std::uint8_t* bytes)
{
    return bytes[0] == ROM_ID[0] && bytes[1] == ROM_ID[1] && bytes[2] == ROM_ID[2] && bytes[3] == ROM_ID[3];
}

std::array<std::uint8_t, CARD_IMAGE_SIZE> rom;

// The ROM image invariants, over the bytes the image holds.
ORACLE void check_rom_image(CardBytes card, const ModelResult& model)
{
    const std::size_t rom_length = model.last_data - model.rom_start + 1;
    // A loop, not std::equal: the fuzzer's memcmp hook would weigh every byte.
    for (std::size_t i = 0; i < rom_length; ++i) {
        check(rom[i] == card.data()[model.rom_start + i], "ROM image bytes differ from the card image");
    }

    check(model.padded_length % ROM_ALIGN == 0, "padded_length is not a multiple of ROM_ALIGN");
    check(model.padded_length >= 96 && model.padded_length <= CARD_IMAGE_SIZE, "padded_length out of range");
    check(is_rom_id_at(rom.data() + ROM_ID_OFFSET), "no MCX0 at ROM_ID_OFFSET");
    check(rom[rom_length - 1] != 0, "last byte before the padding is zero");
    check(std::all_of(rom.begin() + static_cast<std::ptrdiff_t>(rom_length),
                      rom.begin() + static_cast<std::ptrdiff_t>(model.padded_length), [](std::uint8_t b) { return b == 0; }),
          "pad bytes are not zero");
    for (std::size_t id_end = model.rom_start + ROM_ID_OFFSET + 4; id_end <= model.last_data; ++id_end) {
        check(!is_rom_id_at(card.data() + id_end - 3), "a later MCX0 ends at or before last_data");
    }
}

// The directory reader, the plain way: states, check bytes, then each save's
// chain walked one link at a time, live saves before deleted ones.
ORACLE void check_directory(const std::uint8_t* data, std::size_t size)
{
    const std::optional<CardDirectory> directory = read_card_directory(CardBytes(data, size));
    std::size_t at = 0;
    if (size == CARD_IMAGE_SIZE) {
        at = GME_HEADER_SIZE;
    } else if (size != CARD_SIZE) {
        check(!directory, "a card found in a file of another size");
        return;
    }
    const std::uint8_t* card = data + at;
    const bool has_mark = card[0] == 'M' && card[1] == 'C';
    check(directory.has_value() == has_mark, "card found or not found differs from the model");
    if (!has_mark) {
        return;
    }
    check(directory->card_offset == at, "card offset differs from the model");

    unsigned problems = 0;
    const auto frame_sum = [&](std::size_t frame) {
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < 128; ++i) {
            sum ^= card[frame * 128 + i]; // zero when the check byte is right
        }
        return sum;
    };
    if (frame_sum(0) != 0) {
        problems |= header_checksum;
    }
    std::array<std::uint32_t, 15> state{};
    std::array<std::size_t, 15> next{};
    for (std::size_t b = 0; b < 15; ++b) {
        const std::uint8_t* entry = card + (b + 1) * 128;
        state[b] = std::uint32_t{entry[0]} | std::uint32_t{entry[1]} << 8U | std::uint32_t{entry[2]} << 16U
                   | std::uint32_t{entry[3]} << 24U;
        next[b] = std::size_t{entry[8]} | std::size_t{entry[9]} << 8U;
        if (frame_sum(b + 1) != 0) {
            problems |= entry_checksum;
        }
        const bool listed = (state[b] >= 0x51 && state[b] <= 0x53) || (state[b] >= 0xA0 && state[b] <= 0xA3);
        if (!listed) {
            problems |= unknown_state;
        }
        check(directory->blocks[b].state_value == state[b], "a state value differs from the model");
        check(directory->blocks[b].next_block == next[b], "a next block differs from the model");
    }
    std::array<std::size_t, 15> owner{}; // 1 to 15, 0 for none
    for (const std::uint32_t first_state : {0x51U, 0xA1U}) {
        const bool live = first_state == 0x51;
        for (std::size_t first = 0; first < 15; ++first) {
            if (state[first] != first_state) {
                continue;
            }
            if (owner[first] != 0) {
                problems |= live ? chain_shared : 0U;
                continue;
            }
            std::array<bool, 15> in_chain{};
            std::size_t b = first;
            owner[b] = first + 1;
            in_chain[b] = true;
            for (;;) {
                if (next[b] == 0xFFFF) {
                    break;
                }
                if (next[b] > 14) {
                    problems |= live ? next_out_of_range : 0U;
                    break;
                }
                const std::size_t n = next[b];
                if (!live && state[n] != 0xA2 && state[n] != 0xA3) {
                    break;
                }
                if (in_chain[n]) {
                    problems |= live ? chain_loops : 0U;
                    break;
                }
                if (owner[n] != 0) {
                    problems |= live ? chain_shared : 0U;
                    break;
                }
                owner[n] = first + 1;
                in_chain[n] = true;
                b = n;
            }
        }
    }
    for (std::size_t b = 0; b < 15; ++b) {
        check(directory->blocks[b].save == owner[b], "a block's save differs from the model");
    }
    check(directory->problems == problems, "the directory's problems differ from the model");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check_directory(data, size);

    const CardBytes card(data, std::min(size, CARD_IMAGE_SIZE));
    const ModelResult model = plain_model(card);

    // The scans on their own, so that a fault shows where it is.
    const std::size_t last_data = last_nonzero(card);
    check(model.any_data ? last_data == model.last_data : last_data == NOT_FOUND,
          "the last non-zero byte differs from the model");
    if (model.any_data) {
        const std::size_t id_end = last_id_end(card.first(last_data + 1), ROM_ID_OFFSET + ROM_ID.size() - 1);
        check(model.found == (id_end != NOT_FOUND), "the identifier scan's found or not found differs from the model");
        check(!model.found || id_end == model.rom_start + ROM_ID_OFFSET + ROM_ID.size() - 1,
              "the identifier scan's result differs from the model");
    }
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

    check_rom_image(card, model);
    return 0;
}
