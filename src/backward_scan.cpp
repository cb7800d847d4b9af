// Choosing the form of the scans this machine runs best.
#include "backward_scan.h"

#include <array>

namespace romsift::scan {
namespace {

#if defined(ROMSIFT_HAVE_X86_KERNELS)
bool cpu_has_avx2()
{
    // Also checks that the operating system saves the wide registers.
    return __builtin_cpu_supports("avx2") != 0;
}
#endif

struct KernelList {
    std::array<Kernels, 3> kernels{};
    std::size_t count = 0;
};

KernelList find_usable_kernels()
{
    KernelList list;
    list.kernels[list.count++] = portable_kernels;
#if defined(ROMSIFT_HAVE_X86_KERNELS)
    list.kernels[list.count++] = sse2_kernels;
    if (cpu_has_avx2()) {
        list.kernels[list.count++] = avx2_kernels;
    }
#endif
    return list;
}

const KernelList& usable_kernel_list()
{
    static const KernelList list = find_usable_kernels();
    return list;
}

} // namespace

std::span<const Kernels> usable_kernels()
{
    const KernelList& list = usable_kernel_list();
    return {list.kernels.data(), list.count};
}

const Kernels& fastest_kernels()
{
    const KernelList& list = usable_kernel_list();
    return list.kernels[list.count - 1];
}

} // namespace romsift::scan
