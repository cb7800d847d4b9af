// Writing a whole output file so that a failure leaves the output as it was.
#pragma once

#include "open_file.h"

#include <cstdint>
#include <span>

namespace romsift {

/// Writes `bytes` as the file at `path`. A regular file, or a name that
/// holds nothing yet, is replaced only once a temporary file beside it holds
/// every byte: on any failure the temporary file is removed and the output
/// is as it was. Anything else (a device, a pipe, a symbolic link such as
/// /dev/stdout) is written in place, and never renamed over or removed.
/// False on any failure. Prints nothing.
bool write_output(const PathChar* path, std::span<const std::uint8_t> bytes);

} // namespace romsift
