// Choosing the form of the scans this machine runs best.
#include "backward_scan.h"

#include <array>

namespace romsift::scan {
namespace {

// Constant-initialised: no start-up code and no guarded local static, which
// would pull the C++ runtime library into every run.
const std::array compiled_kernels{
    &portable_kernels,
#if defined(ROMSIFT_HAVE_SSE2_SCANS)
    &sse2_kernels, // every x86-64 CPU has SSE2
#endif
#if defined(ROMSIFT_HAVE_AVX2_SCANS)
    &avx2_kernels, // must stay last: usable only where the CPU says so
#endif
};

std::size_t usable_count()
{
#if defined(ROMSIFT_HAVE_AVX2_SCANS)
    // Also checks that the operating system saves the wide registers.
    if (__builtin_cpu_supports("avx2") == 0) {
        return compiled_kernels.size() - 1;
    }
#endif
    return compiled_kernels.size();
}

} // namespace

std::span<const Kernels* const> usable_kernels()
{
    return {compiled_kernels.data(), usable_count()};
}

const Kernels& fastest_kernels()
{
    return *usable_kernels().back();
}

} // namespace romsift::scan
