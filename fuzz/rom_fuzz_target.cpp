// Fuzz target: arbitrary bytes become a card image exactly as loading makes
// it (the first CARD_IMAGE_SIZE bytes, zero beyond), then go through
// locate_rom and build_rom_image. Every result is checked against a second,
// deliberately plain model of the rule, and against the ROM image invariants.
#include "backward_scan.h"
#include "rom_extract.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using namespace romsift;

struct ModelResult {
    long last_data = -1; // -1 for an all-zero card
    bool found = false;
    std::size_t rom_start = 0;
    std::size_t padded_length = 0;
};

// The rule, one byte at a time, nothing clever.
long plain_last_nonzero(const std::uint8_t* card)
{
    for (long i = static_cast<long>(CARD_IMAGE_SIZE) - 1; i >= 0; --i) {
        if (card[i] != 0) {
            return i;
        }
    }
    return -1;
}

ModelResult plain_model(const std::uint8_t* card)
{
    const long last = plain_last_nonzero(card);
    if (last < 0) {
        return {};
    }
    const ModelResult not_found{.last_data = last};
    for (long zero_at = last; zero_at >= 3; --zero_at) {
        if (card[zero_at - 3] == 'M' && card[zero_at - 2] == 'C' && card[zero_at - 1] == 'X' && card[zero_at] == '0') {
            const long start = zero_at - 3 - 82;
            if (start < 0) {
                return not_found; // no room for the header frame before it
            }
            const long length = last - start + 1;
            const long padded = length % 16 != 0 ? length + 16 - length % 16 : length;
            return {.last_data = last, .found = true, .rom_start = static_cast<std::size_t>(start),
                    .padded_length = static_cast<std::size_t>(padded)};
        }
    }
    return not_found;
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

bool is_rom_id_at(const std::uint8_t* bytes)
{
    return std::equal(ROM_ID.begin(), ROM_ID.end(), bytes);
}

std::array<std::uint8_t, CARD_IMAGE_SIZE> card;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::size_t loaded = std::min(size, CARD_IMAGE_SIZE);
    if (loaded > 0) {
        std::memcpy(card.data(), data, loaded);
    }
    std::fill(card.begin() + static_cast<std::ptrdiff_t>(loaded), card.end(), std::uint8_t{0});

    const ModelResult model = plain_model(card.data());
    // Every form of the scans this machine runs, not only the one locate_rom picks.
    for (const scan::Kernels* scans : scan::usable_kernels()) {
        const std::size_t last_data = scans->last_nonzero(card.data(), card.size());
        check(model.last_data < 0 ? last_data == scan::NOT_FOUND : last_data == static_cast<std::size_t>(model.last_data),
              "a scan's last non-zero byte differs from the model");
        if (last_data == scan::NOT_FOUND) {
            continue;
        }
        const std::size_t id_end = scans->last_id_end(card.data(), last_data);
        check(model.found == (id_end != scan::NOT_FOUND), "a scan's found or not found differs from the model");
        check(!model.found || id_end == model.rom_start + ROM_ID_OFFSET + ROM_ID.size() - 1,
              "a scan's result differs from the model");
    }
    const std::optional<RomLocation> location = locate_rom(card);
    check(location.has_value() == model.found, "found or not found differs from the model");
    if (!location) {
        return 0;
    }
    const auto last_data = static_cast<std::size_t>(model.last_data); // found, so not -1
    check(location->rom_start == model.rom_start, "rom_start differs from the model");
    check(location->last_data == last_data, "last_data differs from the model");

    // Stale bytes where the image goes show that every output byte is written.
    std::fill(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(model.padded_length), std::uint8_t{0xA5});
    const std::size_t padded_length = build_rom_image(card, *location, rom);
    check(padded_length == model.padded_length, "padded_length differs from the model");

    const std::size_t rom_length = last_data - model.rom_start + 1;
    check(std::equal(rom.begin(), rom.begin() + static_cast<std::ptrdiff_t>(rom_length),
                     card.begin() + static_cast<std::ptrdiff_t>(model.rom_start)),
          "ROM image bytes differ from the card image");

    check(padded_length % ROM_ALIGN == 0, "padded_length is not a multiple of ROM_ALIGN");
    check(padded_length >= 96 && padded_length <= CARD_IMAGE_SIZE, "padded_length out of range");
    check(is_rom_id_at(rom.data() + ROM_ID_OFFSET), "no MCX0 at ROM_ID_OFFSET");
    check(rom[rom_length - 1] != 0, "last byte before the padding is zero");
    check(std::all_of(rom.begin() + static_cast<std::ptrdiff_t>(rom_length),
                      rom.begin() + static_cast<std::ptrdiff_t>(padded_length), [](std::uint8_t b) { return b == 0; }),
          "pad bytes are not zero");
    for (std::size_t id_end = model.rom_start + ROM_ID_OFFSET + 4; id_end <= last_data; ++id_end) {
        check(!is_rom_id_at(card.data() + id_end - 3), "a later MCX0 ends at or before last_data");
    }
    return 0;
}
