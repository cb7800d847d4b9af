// The two scans against a plain byte-by-byte answer, over every length up to
// a few chunks (so every remainder of the chunk size), with the hit placed
// where chunks, their leftover bytes and the two ends of the bytes meet.
#include "rom_extract.h"
#include "scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

using romsift::NOT_FOUND;
using romsift::SCAN_CHUNK;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t LONGEST = 4 * SCAN_CHUNK + 3;

std::size_t plain_last_nonzero(const Bytes& bytes)
{
    for (std::size_t i = bytes.size(); i-- > 0;) {
        if (bytes[i] != 0) {
            return i;
        }
    }
    return NOT_FOUND;
}

std::size_t plain_last_id_end(const Bytes& bytes, std::size_t lowest_end)
{
    for (std::size_t end = bytes.size(); end-- > lowest_end;) {
        if (std::equal(romsift::ROM_ID.begin(), romsift::ROM_ID.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end - 3))) {
            return end;
        }
    }
    return NOT_FOUND;
}

// Positions worth a hit in `size` bytes: the whole first and last chunk.
std::vector<std::size_t> positions(std::size_t size)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < size; ++i) {
        if (i < SCAN_CHUNK + 1 || i + SCAN_CHUNK + 1 >= size) {
            at.push_back(i);
        }
    }
    return at;
}

TEST(LastNonzero, FindsALoneByteAtEveryEdgeOfEveryLength)
{
    for (std::size_t size = 0; size <= LONGEST; ++size) {
        Bytes bytes(size);
        ASSERT_EQ(romsift::last_nonzero(bytes), NOT_FOUND) << "all zero, size " << size;
        for (const std::size_t at : positions(size)) {
            for (const std::uint8_t value : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
                bytes[at] = value;
                ASSERT_EQ(plain_last_nonzero(bytes), at); // the answer itself is right
                ASSERT_EQ(romsift::last_nonzero(bytes), at) << "size " << size << ", byte at " << at;
                // A non-zero byte before it changes nothing.
                bytes[0] |= 1;
                ASSERT_EQ(romsift::last_nonzero(bytes), plain_last_nonzero(bytes))
                    << "size " << size << ", byte at " << at << " and at 0";
                bytes[0] = 0;
                // cppcheck-suppress unreadVariable ; the next position's round reads the whole vector
                bytes[at] = 0;
            }
        }
    }
}

TEST(LastIdEnd, FindsTheIdentifierEndingAnywhereInTheFirstAndLastChunk)
{
    for (const std::size_t lowest_end : {std::size_t{3}, std::size_t{85}}) {
        for (std::size_t size = 0; size <= LONGEST + lowest_end; ++size) {
            Bytes bytes(size);
            ASSERT_EQ(romsift::last_id_end(bytes, lowest_end), NOT_FOUND);
            for (const std::size_t end : positions(size)) {
                if (end < 3) {
                    continue;
                }
                std::copy(romsift::ROM_ID.begin(), romsift::ROM_ID.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end - 3));
                const std::size_t want = plain_last_id_end(bytes, lowest_end);
                ASSERT_EQ(want, end >= lowest_end ? end : NOT_FOUND); // the answer itself is right
                ASSERT_EQ(romsift::last_id_end(bytes, lowest_end), want)
                    << "size " << size << ", identifier ending at " << end << ", lowest end " << lowest_end;
                std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(end - 3), 4, std::uint8_t{0});
            }
        }
    }
}

TEST(LastIdEnd, SkipsNearMissesAndTakesTheLastOfSeveral)
{
    // Near-identifiers everywhere, each byte wrong in turn, by a byte that
    // sorts above the right one and by one that sorts below (a comparison
    // that orders instead of matching passes one of the two); and "MXC0",
    // whose first and last bytes are right.
    for (const std::string_view near_miss :
         {"ZCX0", "ACX0", "MZX0", "MBX0", "MCZ0", "MCA0", "MCX1", "MCX/", "MXC0", "mcx0"}) {
        Bytes bytes(romsift::CARD_IMAGE_SIZE);
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            std::copy(near_miss.begin(), near_miss.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
        }
        EXPECT_EQ(romsift::last_id_end(bytes, 85), NOT_FOUND) << near_miss;
        for (const std::size_t end : {std::size_t{1'003}, std::size_t{70'003}, std::size_t{70'007}}) {
            std::copy(romsift::ROM_ID.begin(), romsift::ROM_ID.end(), bytes.begin() + static_cast<std::ptrdiff_t>(end - 3));
        }
        EXPECT_EQ(romsift::last_id_end(bytes, 85), 70'007U) << near_miss;
        // An identifier that ends past the bytes given does not count, even by one byte.
        EXPECT_EQ(romsift::last_id_end(std::span(bytes).first(70'007), 85), 70'003U) << near_miss;
        EXPECT_EQ(romsift::last_id_end(std::span(bytes).first(1'004), 85), 1'003U) << near_miss;
    }
}

} // namespace
