// The two backward scans behind locate_rom, in every form this build has:
// a portable one, and vector ones for x86-64 chosen at run time.
#pragma once

#include "rom_extract.h"

#include <cstddef>
#include <cstdint>
#include <span>

// Which vector forms this build has, from what the compiler targets (a cross
// or multilib compiler may target another CPU than the build machine's):
// SSE2 where the compiler may assume it (every x86-64; a 32-bit x86 build only
// when told so), AVX2 on x86-64 for CPUs that report it at run time. Not on
// Windows, where GCC cannot align the stack for 32-byte registers.
#if !defined(ROMSIFT_PORTABLE_SCANS_ONLY) && defined(__GNUC__) && defined(__SSE2__)
#define ROMSIFT_HAVE_SSE2_SCANS 1
#if defined(__x86_64__) && !defined(_WIN32)
#define ROMSIFT_HAVE_AVX2_SCANS 1
#endif
#endif

namespace romsift::scan {

inline constexpr std::size_t NOT_FOUND = SIZE_MAX;

/// Lowest index the identifier's last byte may have: below it the header
/// frame would begin before the card image does.
inline constexpr std::size_t FIRST_ID_END = ROM_ID_OFFSET + ROM_ID.size() - 1;

struct Kernels {
    const char* name;
    /// Index of the last non-zero byte of card[0, size), or NOT_FOUND.
    std::size_t (*last_nonzero)(const std::uint8_t* card, std::size_t size);
    /// Highest `end` in [FIRST_ID_END, last_end] where card[end - 3, end] is
    /// ROM_ID, or NOT_FOUND. Reads nothing after card[last_end].
    std::size_t (*last_id_end)(const std::uint8_t* card, std::size_t last_end);
};

/// Every form this machine can run, the portable one first and the fastest last.
std::span<const Kernels* const> usable_kernels();

/// The form locate_rom uses: the fastest one this machine can run.
const Kernels& fastest_kernels();

// The forms themselves, each in its own file.
extern const Kernels portable_kernels;
#if defined(ROMSIFT_HAVE_SSE2_SCANS)
extern const Kernels sse2_kernels;
#endif
#if defined(ROMSIFT_HAVE_AVX2_SCANS)
extern const Kernels avx2_kernels;
#endif

} // namespace romsift::scan
