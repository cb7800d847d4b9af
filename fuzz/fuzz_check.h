// The fuzz targets' one way to fail: a message, then abort, which libFuzzer
// reports as a crash and saves the input for.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace romsift::fuzz {

inline void check(bool condition, const char* what)
{
    if (!condition) {
        (void)std::fprintf(stderr, "romsift fuzz check failed: %s\n", what);
        std::abort();
    }
}

} // namespace romsift::fuzz
