// Loading the input file into the card image.
#include "load_card_image.h"

#include <cstdio>

namespace romsift {

std::optional<LoadedCard> load_card_image(const PathChar* input_path, ImageBuffer buffer)
{
    std::FILE* input = open_file(input_path, FileMode::read);
    if (input == nullptr) {
        return std::nullopt;
    }
    // Unbuffered: the block read goes straight into the buffer, and the input
    // is read no further than the one byte that tells whether it is longer.
    (void)std::setvbuf(input, nullptr, _IONBF, 0);

    // The size is told by reading, not seeking: the same for files and pipes,
    // and right for files whose stated size is not what they hold (/proc).
    const std::size_t bytes_read = std::fread(buffer.data(), 1, buffer.size(), input);
    const bool longer_than_card = bytes_read == buffer.size() && std::fgetc(input) != EOF;
    // A directory opens on some systems and fails only here.
    const bool read_failed = std::ferror(input) != 0;
    (void)std::fclose(input); // opened for reading: nothing to lose
    if (read_failed) {
        return std::nullopt;
    }
    return LoadedCard{.bytes = CardBytes(buffer.data(), bytes_read),
                      .card_sized = bytes_read == CARD_IMAGE_SIZE && !longer_than_card};
}

} // namespace romsift
