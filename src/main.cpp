// romsift: cuts the PocketStation executable out of a memory card image.
//
// The run: take the two paths, load the card image, locate the executable,
// build the ROM image, write it. Every failure prints one message and ends
// the run with -1; the output file is opened only once the ROM image exists.
#include "rom_extract.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

namespace {

using romsift::CARD_IMAGE_SIZE;

// Both buffers live in static storage, zero at start; nothing else is allocated.
std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = -1; // a shell sees 255

void print_usage()
{
    (void)std::fputs("\nromsift - PocketStation rom tool\n\nusage: romsift.exe infile.gme outfile.bin\n", stdout);
}

void print_error(const char* message)
{
    (void)std::fprintf(stderr, "\n**ERROR: %s\n", message);
}

// True only when every byte reached the file: a full disk may fail the
// block write, or only the close that flushes the stream's buffer.
bool write_rom_image(const char* output_path, std::span<const std::uint8_t> rom, std::size_t padded_length)
{
    std::FILE* output = std::fopen(output_path, "wb");
    if (output == nullptr) {
        return false;
    }
    const bool written = std::fwrite(rom.data(), 1, padded_length, output) == padded_length;
    const bool closed = std::fclose(output) == 0;
    return written && closed;
}

} // namespace

int main(int argc, char* argv[])
{
    // No options: every argument, even "" or one that starts with '-', is a path.
    if (argc > 3) {
        print_error("Too many arguments");
        return EXIT_FAILED;
    }
    if (argc < 2) {
        print_usage();
        return EXIT_OK;
    }
    if (argc < 3) {
        print_usage();
        return EXIT_FAILED;
    }
    const char* input_path = argv[1];
    const char* output_path = argv[2];

    const romsift::LoadResult loaded = romsift::load_card_image(input_path, card_image);
    if (loaded == romsift::LoadResult::not_readable) {
        print_error("Input file not valid");
        return EXIT_FAILED;
    }
    if (loaded == romsift::LoadResult::other_size) {
        (void)std::fputs("\nWARNING: Not a valid Pocket MuuMuu rom file", stderr);
    }

    const std::optional<romsift::RomLocation> location = romsift::locate_rom(card_image);
    if (!location) {
        print_error("Not a valid rom file");
        return EXIT_FAILED;
    }
    const std::size_t padded_length = romsift::build_rom_image(card_image, *location, rom_image);

    if (!write_rom_image(output_path, rom_image, padded_length)) {
        print_error("Output file write failure");
        return EXIT_FAILED;
    }
    (void)std::printf("\nFile successfully written (%d bytes)\n", static_cast<int>(padded_length));
    return EXIT_OK;
}
