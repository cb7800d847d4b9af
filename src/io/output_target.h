// What the writer finds at an output path once its links are followed: the
// one fact its two platform halves share.
#pragma once

#include <cstdint>

namespace romsift {

enum class Target : std::uint8_t {
    regular, ///< an existing regular file: replaced by a rename
    missing, ///< nothing: a new file
    stream,  ///< anything else: written in place
};

} // namespace romsift
