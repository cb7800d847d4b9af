// Loading the input file into the card image.
#include "backward_scan.h"
#include "rom_extract.h"

#include <algorithm>
#include <cstdio>

namespace romsift {
namespace {

// Zeroes card[from, end). A run's card image is a fresh static buffer whose
// tail is zero already: a read-only scan finds that out without storing to,
// and so faulting in, up to 130 KB of untouched pages.
void clear_beyond(std::span<std::uint8_t, CARD_IMAGE_SIZE> card, std::size_t from)
{
    const std::size_t last_stale = scan::fastest_kernels().last_nonzero(card.data() + from, card.size() - from);
    if (last_stale != scan::NOT_FOUND) {
        std::fill_n(card.begin() + static_cast<std::ptrdiff_t>(from), last_stale + 1, std::uint8_t{0});
    }
}

} // namespace

LoadResult load_card_image(const char* input_path, std::span<std::uint8_t, CARD_IMAGE_SIZE> card)
{
    std::FILE* input = std::fopen(input_path, "rb");
    if (input == nullptr) {
        return LoadResult::not_readable;
    }

    // A file that can seek tells its size from its end, so a huge input costs
    // no more than a card-sized one. A pipe cannot seek (nor can a file larger
    // than `long` on some platforms): its size is then what the stream delivers,
    // read one byte beyond a card to tell whether it is longer.
    long seek_size = -1;
    if (std::fseek(input, 0, SEEK_END) == 0) {
        seek_size = std::ftell(input);
        if (std::fseek(input, 0, SEEK_SET) != 0) {
            (void)std::fclose(input);
            return LoadResult::not_readable;
        }
    }
    std::clearerr(input);

    const std::size_t bytes_read = std::fread(card.data(), 1, card.size(), input);
    bool longer_than_card = false;
    if (seek_size < 0 && bytes_read == card.size()) {
        longer_than_card = std::fgetc(input) != EOF;
    }
    // A directory opens on some systems and fails only here.
    const bool read_failed = std::ferror(input) != 0;
    (void)std::fclose(input); // opened for reading: nothing to lose
    if (read_failed) {
        return LoadResult::not_readable;
    }

    clear_beyond(card, bytes_read);
    const bool card_sized = seek_size >= 0 ? static_cast<unsigned long>(seek_size) == CARD_IMAGE_SIZE
                                           : bytes_read == CARD_IMAGE_SIZE && !longer_than_card;
    return card_sized ? LoadResult::card_size : LoadResult::other_size;
}

} // namespace romsift
