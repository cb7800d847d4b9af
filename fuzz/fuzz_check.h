// What the fuzz targets share: their one way to fail, and the mark on their
// oracles.
#pragma once

#include <cstdio>
#include <cstdlib>

// The oracles (models and checks) are not the code under test: the fuzzer's
// coverage hooks on their comparisons would cost a call per byte and tell it
// nothing about romsift, and they read only what the target hands them.
#if defined(__clang__)
#define ORACLE __attribute__((no_sanitize("coverage", "address")))
#else
#define ORACLE
#endif

namespace romsift::fuzz {

/// A message, then abort, which libFuzzer reports as a crash and saves the input for.
inline void check(bool condition, const char* what)
{
    if (!condition) {
        (void)std::fprintf(stderr, "romsift fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace romsift::fuzz
