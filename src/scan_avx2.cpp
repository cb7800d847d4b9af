// The scans with AVX2: 32 bytes a register. They run only where the CPU
// reports AVX2 at run time, so only the functions defined here are built for
// AVX2: were the whole file built with -mavx2, the copies of shared inline
// functions it emits (the standard library's among them) could be the ones
// the linker keeps for the whole program.
#include "backward_scan.h"
#if defined(ROMSIFT_HAVE_AVX2_SCANS)

// Everything included before the region below stays built for the baseline,
// the byte-at-a-time helpers included.
#include "scan_scalar.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Only the vector templates and the AVX2 operations below are built for AVX2.
#include "scan_vector.h"

namespace romsift::scan {
namespace {

struct Avx2 {
    using Reg = __m256i;
    static constexpr std::size_t width = 32;
    static constexpr std::uint32_t all_lanes = 0xFFFF'FFFF;
    static Reg load(const std::uint8_t* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
    static Reg splat(std::uint8_t byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }
    static Reg equal(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
    static Reg both(Reg a, Reg b) { return _mm256_and_si256(a, b); }
    static Reg either(Reg a, Reg b) { return _mm256_or_si256(a, b); }
    static std::uint32_t mask(Reg a) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(a)); }
};

} // namespace

const Kernels avx2_kernels{"avx2", vector_last_nonzero<Avx2>, vector_last_id_end<Avx2>};

} // namespace romsift::scan

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
