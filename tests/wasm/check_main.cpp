// The fuzz target's checks built for WebAssembly: its plain model of the rule
// and the ROM image invariants, for Node to run over card images
// (tests/wasm/check_core.mjs), so that the core as the page runs it is held
// to the same model as the native one.
#include <array>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
std::array<std::uint8_t, 135'000> input; // a card and a little more: the longer-file cases
} // namespace

extern "C" {

__attribute__((export_name("input_buffer"))) std::uint8_t* input_buffer()
{
    return input.data();
}

__attribute__((export_name("input_capacity"))) std::size_t input_capacity()
{
    return input.size();
}

/// Runs the checks over the first `size` bytes of the input buffer; a failed
/// check ends in a trap.
__attribute__((export_name("check"))) int check(std::size_t size)
{
    return LLVMFuzzerTestOneInput(input.data(), size);
}

} // extern "C"
