// Choosing the form of the scans this machine runs best.
#include "backward_scan.h"

#include <array>

namespace romsift::scan {
namespace {

// Constant-initialised: no start-up code and no guarded local static, which
// would pull the C++ runtime library into every run.
const std::array<const Kernels*, 3> compiled_kernels{
    &portable_kernels,
#if defined(ROMSIFT_HAVE_X86_KERNELS)
    &sse2_kernels,
    &avx2_kernels,
#endif
};

std::size_t usable_count()
{
#if defined(ROMSIFT_HAVE_X86_KERNELS)
    // Also checks that the operating system saves the wide registers.
    return __builtin_cpu_supports("avx2") != 0 ? 3 : 2;
#else
    return 1;
#endif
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
