// The cost floor of one run: what any tool doing this job must do, with the
// searching left out. It reads the input into a card-sized static buffer,
// copies the slice it is told into a second one, writes the number of bytes
// it is told, and prints one line. It writes as romsift does, through the
// project's one output writer: keeping the user's older file whole on any
// failure is part of the job.
//
//   romsift_floor INPUT OUTPUT START LENGTH WRITTEN
#include "write_output.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

constexpr std::size_t CARD_IMAGE_SIZE = 134'976;
std::array<std::uint8_t, CARD_IMAGE_SIZE> card_image;
std::array<std::uint8_t, CARD_IMAGE_SIZE> rom_image;

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 6) {
        (void)std::fputs("usage: romsift_floor INPUT OUTPUT START LENGTH WRITTEN\n", stderr);
        return 2;
    }
    const std::size_t start = std::strtoul(argv[3], nullptr, 10);
    const std::size_t length = std::strtoul(argv[4], nullptr, 10);
    const std::size_t written = std::strtoul(argv[5], nullptr, 10);
    if (start + length > CARD_IMAGE_SIZE || written > CARD_IMAGE_SIZE) {
        return 2;
    }

    std::FILE* input = std::fopen(argv[1], "rb");
    if (input == nullptr) {
        return 1;
    }
    const std::size_t bytes_read = std::fread(card_image.data(), 1, card_image.size(), input);
    (void)std::fclose(input);

    std::memcpy(rom_image.data(), card_image.data() + start, length);
    if (written > 0 && !romsift::write_output(argv[2], std::span(rom_image).first(written)).ok()) {
        return 1;
    }
    (void)std::printf("\nfloor: read %zu bytes, wrote %zu\n", bytes_read, written);
    return 0;
}
