// The scans in plain C++: no intrinsics and no byte-order tricks, the same
// code on every CPU and in the browser. The chunk loops below compile to
// vector instructions at -O2 and above.
#include "scan.h"
#include "rom_extract.h"

#include <cassert>
#include <cstring>

namespace romsift {
namespace {

// Whether any byte of the chunk at `chunk` is non-zero. Eight bytes a word:
// the words' OR is zero only if every byte is, whatever the byte order.
bool any_nonzero(const std::uint8_t* chunk)
{
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < SCAN_CHUNK; i += sizeof any) {
        std::uint64_t word = 0;
        std::memcpy(&word, chunk + i, sizeof word);
        any |= word;
    }
    return any != 0;
}

// Whether ROM_ID ends at `end`.
bool id_ends_at(const std::uint8_t* data, std::size_t end)
{
    return data[end - 3] == ROM_ID[0] && data[end - 2] == ROM_ID[1] && data[end - 1] == ROM_ID[2]
           && data[end] == ROM_ID[3];
}

// Whether ROM_ID ends anywhere in the chunk [first, first + SCAN_CHUNK).
// `differs` is zero only where all four bytes match, so the smallest over the
// chunk tells whether any candidate does.
bool any_id_end(const std::uint8_t* data, std::size_t first)
{
    std::uint8_t least = 0xFF;
    for (std::size_t end = first; end < first + SCAN_CHUNK; ++end) {
        const auto differs = static_cast<std::uint8_t>((data[end - 3] ^ ROM_ID[0]) | (data[end - 2] ^ ROM_ID[1])
                                                       | (data[end - 1] ^ ROM_ID[2]) | (data[end] ^ ROM_ID[3]));
        least = differs < least ? differs : least;
    }
    return least == 0;
}

} // namespace

std::size_t last_nonzero(std::span<const std::uint8_t> bytes)
{
    const std::uint8_t* data = bytes.data(); // span's checked operator[] would cost a call per byte
    std::size_t end = bytes.size();
    // The bytes after the last whole chunk, one at a time.
    while (end % SCAN_CHUNK != 0) {
        --end;
        if (data[end] != 0) {
            return end;
        }
    }
    // Whole chunks, from the last one down; single bytes only in the chunk that holds the answer.
    while (end > 0) {
        end -= SCAN_CHUNK;
        if (any_nonzero(data + end)) {
            for (std::size_t i = end + SCAN_CHUNK; i-- > end;) {
                if (data[i] != 0) {
                    return i;
                }
            }
        }
    }
    return NOT_FOUND;
}

std::size_t last_id_end(std::span<const std::uint8_t> bytes, std::size_t lowest_end)
{
    assert(lowest_end >= ROM_ID.size() - 1);
    const std::uint8_t* data = bytes.data();
    std::size_t end = bytes.size(); // one past the highest candidate
    // Whole chunks of candidates, from the last one down.
    while (end >= lowest_end + SCAN_CHUNK) {
        end -= SCAN_CHUNK;
        // The identifier's last byte is not zero: a chunk whose candidate
        // ends are all zero bytes (most of a real card) is passed cheaply.
        if (any_nonzero(data + end) && any_id_end(data, end)) {
            for (std::size_t i = end + SCAN_CHUNK; i-- > end;) {
                if (id_ends_at(data, i)) {
                    return i;
                }
            }
        }
    }
    // The candidates too few for a whole chunk, one at a time.
    while (end > lowest_end) {
        --end;
        if (id_ends_at(data, end)) {
            return end;
        }
    }
    return NOT_FOUND;
}

} // namespace romsift
