// Fuzz target for the card directory reader. An input of a card's size or a
// .gme's is a whole file; any other input is the start of a file, zero
// beyond, tried both as a raw card and as a .gme. CI runs it with inputs of
// at most 8 KiB: a raw card's directory block, or a .gme's header and most
// of the directory block after it (seeds longer than that are cut there), so
// that the fuzzer works on kilobytes instead of whole cards. Every answer is
// checked against a deliberately plain model.
#include "card_directory.h"
#include "fuzz_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

// The model is the oracle, not the code under test: no coverage hooks.
#if defined(__clang__)
#define ORACLE __attribute__((no_sanitize("coverage")))
#else
#define ORACLE
#endif

namespace {

using namespace romsift;

using romsift::fuzz::check;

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

std::array<std::uint8_t, CARD_IMAGE_SIZE> file; // zero but for the input's copy

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == CARD_SIZE || size == CARD_IMAGE_SIZE) {
        check_directory(data, size);
        return 0;
    }
    const std::size_t copied = std::min(size, CARD_SIZE);
    std::copy_n(data, copied, file.begin());
    check_directory(file.data(), CARD_SIZE);
    check_directory(file.data(), CARD_IMAGE_SIZE);
    std::fill_n(file.begin(), copied, std::uint8_t{0});
    return 0;
}
