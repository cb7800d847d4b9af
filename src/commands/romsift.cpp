// romsift: cuts the PocketStation executable out of a memory card image.
//
// The run: take the two paths, load the card image, locate the executable,
// build the ROM image, write it. Every failure prints one error (after the
// size warning, when there is one) and ends the run with -1; the output file
// is opened only once the ROM image exists, and an older one is kept unless
// the new one is written whole.
#include "entry.h"
#include "load_card_image.h"
#include "messages.h"
#include "open_file.h"
#include "rom_extract.h"
#include "write_output.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace {

using romsift::CARD_IMAGE_SIZE;
using romsift::PathChar;

// Both buffers live in static storage, zero at start; the tool uses no heap
// of its own (the C library's streams allocate theirs).
std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = -1; // a POSIX shell sees 255

void print_usage()
{
    (void)std::fputs("\nromsift - PocketStation rom tool\n\nusage: romsift.exe infile.gme outfile.bin\n", stdout);
}

void print_error(const char* message)
{
    (void)std::fprintf(stderr, "\n**ERROR: %s\n", message);
}

} // namespace

int romsift::commands::run(std::span<PathChar* const> arguments)
{
    // No options: every argument, even "" or one that starts with '-', is a path.
    if (arguments.size() > 2) {
        print_error(romsift::messages::TOO_MANY_ARGUMENTS.data());
        return EXIT_FAILED;
    }
    if (arguments.empty()) {
        print_usage();
        return EXIT_OK;
    }
    if (arguments.size() == 1) {
        print_usage();
        return EXIT_FAILED;
    }
    const PathChar* input_path = arguments[0];
    const PathChar* output_path = arguments[1];

    const romsift::LoadedFile loaded = romsift::load_card_image(input_path, card_image);
    if (!loaded.status.ok()) {
        print_error(romsift::messages::INPUT_NOT_VALID.data());
        return EXIT_FAILED;
    }
    if (!loaded.card_sized) {
        // No line feed of its own: the next message starts with one.
        (void)std::fprintf(stderr, "\n%s", romsift::messages::SIZE_WARNING.data());
    }

    const std::optional<romsift::RomLocation> location = romsift::locate_rom(loaded.bytes);
    if (!location) {
        print_error(romsift::messages::NOT_A_ROM.data());
        return EXIT_FAILED;
    }
    const std::size_t padded_length = romsift::build_rom_image(loaded.bytes, *location, rom_image);

    // An older output is replaced only once the new one is whole beside it
    // (see write_output.h): a full disk leaves it as it was.
    if (!romsift::write_output(output_path, std::span(rom_image).first(padded_length)).ok()) {
        print_error(romsift::messages::OUTPUT_WRITE_FAILURE.data());
        return EXIT_FAILED;
    }
    (void)std::printf("\nFile successfully written (%d bytes)\n", static_cast<int>(padded_length));
    return EXIT_OK;
}
