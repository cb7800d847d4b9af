// Every form of the scans that this machine runs (portable and vector), swept
// over the places where a vector step, its leftover bytes and the card's two
// ends meet.
#include "backward_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace romsift::scan {
void PrintTo(const Kernels* kernels, std::ostream* out)
{
    *out << kernels->name;
}
} // namespace romsift::scan

namespace {

using romsift::CARD_IMAGE_SIZE;
using romsift::ROM_ID;
using namespace romsift::scan;

using Card = std::array<std::uint8_t, CARD_IMAGE_SIZE>;

class BackwardScan : public testing::TestWithParam<const Kernels*> {
protected:
    std::unique_ptr<Card> card_ = std::make_unique<Card>();
};

void place_id(Card& card, std::size_t id_end)
{
    std::copy(ROM_ID.begin(), ROM_ID.end(), card.begin() + static_cast<std::ptrdiff_t>(id_end - 3));
}

TEST_P(BackwardScan, LastNonzeroFindsALoneByteAnywhere)
{
    Card& card = *card_;
    EXPECT_EQ(GetParam()->last_nonzero(card.data(), card.size()), NOT_FOUND);
    for (std::size_t at = 0; at < CARD_IMAGE_SIZE; at = (at == 300 ? CARD_IMAGE_SIZE - 300 : at + 1)) {
        card[at] = 0x80;
        ASSERT_EQ(GetParam()->last_nonzero(card.data(), card.size()), at);
        card[at] = 0;
    }
    // A lone byte is found after any later zero bytes, whatever the length scanned.
    card[5] = 1;
    for (std::size_t size = 6; size < 400; ++size) {
        ASSERT_EQ(GetParam()->last_nonzero(card.data(), size), 5U) << "size " << size;
    }
}

TEST_P(BackwardScan, LastIdEndAtEveryOffsetFromTheScanStart)
{
    Card& card = *card_;
    const auto sweep = [&](std::size_t first_end, std::size_t last_end) {
        for (std::size_t id_end = first_end; id_end <= last_end; ++id_end) {
            place_id(card, id_end);
            // Past a whole step of four vector registers, so that steps end everywhere.
            for (std::size_t scan_from = id_end; scan_from < std::min(id_end + 300, CARD_IMAGE_SIZE); ++scan_from) {
                const std::size_t want = id_end >= FIRST_ID_END ? id_end : NOT_FOUND;
                ASSERT_EQ(GetParam()->last_id_end(card.data(), scan_from), want)
                    << "identifier ending at " << id_end << ", scan from " << scan_from;
            }
            std::fill(card.begin() + static_cast<std::ptrdiff_t>(id_end - 3),
                      card.begin() + static_cast<std::ptrdiff_t>(id_end + 1), std::uint8_t{0});
        }
    };
    sweep(3, FIRST_ID_END + 140);
    sweep(CARD_IMAGE_SIZE - 140, CARD_IMAGE_SIZE - 1);
}

TEST_P(BackwardScan, LastIdEndSkipsNearMissesAndStopsAtTheScanStart)
{
    Card& card = *card_;
    // Near-identifiers everywhere, one real identifier among them: each byte
    // wrong in turn, and "MXC0", the first and last bytes right.
    for (const char* near_miss : {"ZCX0", "MZX0", "MCZ0", "MCX1", "MXC0"}) {
        for (std::size_t i = 0; i + 4 <= CARD_IMAGE_SIZE; i += 4) {
            std::copy_n(near_miss, 4, card.begin() + static_cast<std::ptrdiff_t>(i));
        }
        EXPECT_EQ(GetParam()->last_id_end(card.data(), CARD_IMAGE_SIZE - 1), NOT_FOUND) << near_miss;
        place_id(card, 70'003);
        EXPECT_EQ(GetParam()->last_id_end(card.data(), CARD_IMAGE_SIZE - 1), 70'003U) << near_miss;
        // An identifier after the scan start does not count, even by one byte.
        EXPECT_EQ(GetParam()->last_id_end(card.data(), 70'002), NOT_FOUND) << near_miss;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BackwardScan, testing::ValuesIn(usable_kernels().begin(), usable_kernels().end()),
                         [](const testing::TestParamInfo<const Kernels*>& row) { return std::string(row.param->name); });

TEST(BackwardScanChoice, FastestIsTheLastUsableForm)
{
    ASSERT_FALSE(usable_kernels().empty());
    EXPECT_STREQ(usable_kernels().front()->name, "portable");
    EXPECT_EQ(&fastest_kernels(), usable_kernels().back());
#if defined(ROMSIFT_HAVE_AVX2_SCANS)
    // Where the vector forms are built, the CPU's own answer decides.
    EXPECT_STREQ(fastest_kernels().name, __builtin_cpu_supports("avx2") ? "avx2" : "sse2");
#endif
}

} // namespace
