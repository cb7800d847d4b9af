// Loading the input file into the card image.
#include "load_card_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#if defined(_WIN32)
#include <cstdlib> // _doserrno
#endif

namespace romsift {
namespace {

// Why the last C library call failed, in the terms io_reason() reads.
IoStatus last_error()
{
#if defined(_WIN32)
    return IoStatus{_doserrno != 0 ? static_cast<int>(_doserrno) : 30}; // ERROR_READ_FAULT
#else
    return IoStatus{errno != 0 ? errno : EIO};
#endif
}

} // namespace

LoadedFile load_card_image(const PathChar* input_path, ImageBuffer buffer)
{
    errno = 0;
    std::FILE* input = open_for_reading(input_path);
    if (input == nullptr) {
        return LoadedFile{.status = last_error(), .bytes = {}, .card_sized = false};
    }
    // Unbuffered: the block read goes straight into the buffer, and the input
    // is read no further than the one byte that tells whether it is longer.
    (void)std::setvbuf(input, nullptr, _IONBF, 0);

    // The size is told by reading, not seeking: the same for files and pipes,
    // and right for files whose stated size is not what they hold (/proc).
    errno = 0;
    const std::size_t bytes_read = std::fread(buffer.data(), 1, buffer.size(), input);
    const bool longer_than_card = bytes_read == buffer.size() && std::fgetc(input) != EOF;
    // A directory opens on some systems and fails only here.
    const bool read_failed = std::ferror(input) != 0;
    const IoStatus why = read_failed ? last_error() : IO_OK;
    (void)std::fclose(input); // opened for reading: nothing to lose
    if (read_failed) {
        return LoadedFile{.status = why, .bytes = {}, .card_sized = false};
    }
    return LoadedFile{.status = IO_OK,
                      .bytes = ByteView(buffer.data(), bytes_read),
                      .card_sized = is_card_image_size(bytes_read, !longer_than_card)};
}

Comparison file_holds(const PathChar* path, std::span<const std::uint8_t> bytes, ImageBuffer scratch)
{
    const LoadedFile loaded = load_card_image(path, scratch);
    return Comparison{.status = loaded.status,
                      .same = loaded.status.ok() && loaded.whole()
                              && std::equal(bytes.begin(), bytes.end(), loaded.bytes.begin(), loaded.bytes.end())};
}

} // namespace romsift
