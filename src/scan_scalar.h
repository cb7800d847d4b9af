// Byte-at-a-time pieces shared by every form of the scans: the portable form
// uses them throughout, the vector forms for the few bytes a vector step
// cannot cover. Internal linkage, so that a file built for a wider
// instruction set never lends its copy to the others.
#pragma once

#include "backward_scan.h"

namespace romsift::scan {
namespace { // NOLINT(cert-dcl59-cpp): internal on purpose, see above

std::size_t scalar_last_nonzero(const std::uint8_t* card, std::size_t size)
{
    for (std::size_t index = size; index-- > 0;) {
        if (card[index] != 0) {
            return index;
        }
    }
    return NOT_FOUND;
}

// Candidate ends from `high` down to `low`, which is FIRST_ID_END or more.
std::size_t scalar_last_id_end(const std::uint8_t* card, std::size_t high, std::size_t low = FIRST_ID_END)
{
    for (std::size_t end = high + 1; end-- > low;) {
        if (card[end] == ROM_ID[3] && card[end - 1] == ROM_ID[2] && card[end - 2] == ROM_ID[1]
            && card[end - 3] == ROM_ID[0]) {
            return end;
        }
    }
    return NOT_FOUND;
}

} // namespace
} // namespace romsift::scan
