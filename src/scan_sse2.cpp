// The scans with SSE2: 16 bytes a register.
#include "backward_scan.h"
#if defined(ROMSIFT_HAVE_SSE2_SCANS)

#include "scan_vector.h"

#include <emmintrin.h>

namespace romsift::scan {
namespace {

struct Sse2 {
    using Reg = __m128i;
    static constexpr std::size_t width = 16;
    // The mask fills bits 0 to 15 only. vector_last_nonzero inverts it, which sets bits 16 to 31
    // as well; without the cut to these lanes highest_bit would answer 31, an index past the
    // register.
    static constexpr std::uint32_t all_lanes = 0xFFFF;
    // Unaligned, because the identifier scan also loads from one, two and three bytes before each
    // window.
    static Reg load(const std::uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }
    static Reg splat(std::uint8_t byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
    static Reg equal(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
    static Reg both(Reg a, Reg b) { return _mm_and_si128(a, b); }
    static Reg either(Reg a, Reg b) { return _mm_or_si128(a, b); }
    static std::uint32_t mask(Reg a) { return static_cast<std::uint32_t>(_mm_movemask_epi8(a)); }
};

} // namespace

const Kernels sse2_kernels{"sse2", vector_last_nonzero<Sse2>, vector_last_id_end<Sse2>};

} // namespace romsift::scan

#endif
