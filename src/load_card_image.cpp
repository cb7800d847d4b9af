// Loading the input file into the card image.
#include "open_file.h"
#include "rom_extract.h"

#include <cstdio>
#if !defined(_WIN32)
#include <sys/types.h>
#endif

namespace romsift {
namespace {

// Seeking with 64-bit offsets on every platform: a long holds only 2 GiB on
// 32-bit systems and on Windows.
#if defined(_WIN32)
using FileOffset = long long;
int seek(std::FILE* file, FileOffset offset, int origin)
{
    return _fseeki64(file, offset, origin);
}
FileOffset tell(std::FILE* file)
{
    return _ftelli64(file);
}
#else
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64: 32-bit offsets refuse files of 2 GiB or more");
using FileOffset = off_t;
int seek(std::FILE* file, FileOffset offset, int origin)
{
    return fseeko(file, offset, origin);
}
FileOffset tell(std::FILE* file)
{
    return ftello(file);
}
#endif

// The size of a file that can seek, from its end: a huge input costs no more
// than a card-sized one. Nothing for a pipe.
std::optional<std::uint64_t> seek_size(std::FILE* input)
{
    if (seek(input, 0, SEEK_END) != 0) {
        return std::nullopt;
    }
    const FileOffset end = tell(input);
    if (end < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(end);
}

} // namespace

std::optional<LoadedCard> load_card_image(const PathChar* input_path, CardBuffer buffer)
{
    std::FILE* input = open_file(input_path, FileMode::read);
    if (input == nullptr) {
        return std::nullopt;
    }
    // Unbuffered: the block read goes straight into the buffer, and a pipe is
    // read no further than the one byte that tells whether it is longer.
    (void)std::setvbuf(input, nullptr, _IONBF, 0);

    const std::optional<std::uint64_t> file_size = seek_size(input);
    if (file_size && seek(input, 0, SEEK_SET) != 0) {
        (void)std::fclose(input);
        return std::nullopt;
    }
    std::clearerr(input); // a pipe's failed seek

    const std::size_t bytes_read = std::fread(buffer.data(), 1, buffer.size(), input);
    bool longer_than_card = false;
    if (!file_size && bytes_read == buffer.size()) {
        longer_than_card = std::fgetc(input) != EOF;
    }
    // A directory opens on some systems and fails only here.
    const bool read_failed = std::ferror(input) != 0;
    (void)std::fclose(input); // opened for reading: nothing to lose
    if (read_failed) {
        return std::nullopt;
    }

    const bool card_sized = file_size ? *file_size == CARD_IMAGE_SIZE : bytes_read == CARD_IMAGE_SIZE && !longer_than_card;
    return LoadedCard{.bytes = CardBytes(buffer.data(), bytes_read), .card_sized = card_sized};
}

} // namespace romsift
