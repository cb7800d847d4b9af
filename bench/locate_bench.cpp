// Times locate_rom plus build_rom_image on realistic and adversarial cards,
// the two scans on their own, and one memchr pass over the same card as a
// yardstick.
#include "rom_extract.h"
#include "sample_cards.h"
#include "scan.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using romsift::CARD_IMAGE_SIZE;
using Card = std::array<std::uint8_t, CARD_IMAGE_SIZE>;
constexpr auto CARD_BYTES = static_cast<std::int64_t>(CARD_IMAGE_SIZE);
namespace fx = romsift::fixtures;

struct BenchCard {
    const char* label;
    const char* sample_name;
};

constexpr std::array BENCH_CARDS{
    BenchCard{"realistic", "realistic.gme"},
    BenchCard{"bare_program", "bare-program.bin"},
    BenchCard{"first_byte_only", "first-byte-only.gme"},
    BenchCard{"nonzero_no_id", "non-zero-no-id.gme"},
    BenchCard{"mcx1_repeated", "mcx1-repeated.gme"},
    BenchCard{"mxc0_repeated", "mxc0-repeated.gme"},
};

// A card image as loading leaves it: the sample's first bytes, zero beyond,
// and how many of them were loaded.
struct LoadedSample {
    std::shared_ptr<Card> buffer = std::make_shared<Card>();
    std::size_t size = 0;
    [[nodiscard]] romsift::CardBytes bytes() const { return {buffer->data(), size}; }
};

LoadedSample load(const char* sample_name)
{
    for (const fx::SampleCard& sample : fx::sample_cards()) {
        if (sample.name == sample_name) {
            LoadedSample loaded;
            loaded.size = std::min(sample.bytes.size(), CARD_IMAGE_SIZE);
            std::copy_n(sample.bytes.begin(), loaded.size, loaded.buffer->begin());
            return loaded;
        }
    }
    // A renamed sample must not turn into a benchmark of an empty card.
    (void)std::fprintf(stderr, "romsift_bench: no sample card named %s\n", sample_name);
    std::exit(1);
}

// The byte value that first occurs latest in the card (or not at all), so
// that memchr reads as much of the card as any one value lets it.
int latest_first_byte(const Card& card)
{
    std::array<std::size_t, 256> first{};
    first.fill(CARD_IMAGE_SIZE);
    for (std::size_t i = CARD_IMAGE_SIZE; i-- > 0;) {
        first[card[i]] = i;
    }
    return static_cast<int>(std::max_element(first.begin(), first.end()) - first.begin());
}

void register_card(const BenchCard& bench_card)
{
    // Each benchmark holds `loaded`, and so the buffer its bytes lie in.
    const LoadedSample loaded = load(bench_card.sample_name);
    const auto loaded_bytes = static_cast<std::int64_t>(loaded.size);
    const std::string label = bench_card.label;

    benchmark::RegisterBenchmark(("locate_and_build/" + label).c_str(), [loaded, loaded_bytes](benchmark::State& state) {
        const romsift::CardBytes card = loaded.bytes();
        auto rom = std::make_unique<Card>();
        for (auto _ : state) {
            const std::optional<romsift::RomLocation> location = romsift::locate_rom(card);
            std::size_t padded_length = 0;
            if (location) {
                padded_length = romsift::build_rom_image(card, *location, *rom);
            }
            benchmark::DoNotOptimize(padded_length);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(state.iterations() * loaded_bytes);
    });
    benchmark::RegisterBenchmark(("scans/" + label).c_str(), [loaded, loaded_bytes](benchmark::State& state) {
        const romsift::CardBytes card = loaded.bytes();
        for (auto _ : state) {
            const std::size_t last_data = romsift::last_nonzero(card);
            std::size_t id_end = last_data;
            if (last_data != romsift::NOT_FOUND) {
                id_end = romsift::last_id_end(card.first(last_data + 1), romsift::ROM_ID_OFFSET + 3);
            }
            benchmark::DoNotOptimize(id_end);
        }
        state.SetBytesProcessed(state.iterations() * loaded_bytes);
    });
    const int needle = latest_first_byte(*loaded.buffer);
    benchmark::RegisterBenchmark(("memchr_yardstick/" + label).c_str(), [loaded, needle](benchmark::State& state) {
        for (auto _ : state) {
            const void* hit = std::memchr(loaded.buffer->data(), needle, loaded.buffer->size());
            benchmark::DoNotOptimize(hit);
        }
        state.SetBytesProcessed(state.iterations() * CARD_BYTES);
    });
}

} // namespace

int main(int argc, char** argv)
{
    for (const BenchCard& bench_card : BENCH_CARDS) {
        register_card(bench_card);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
