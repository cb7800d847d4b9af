// Opening a file by a name the platform takes whole (see PathChar).
#pragma once

#include "rom_extract.h"

#include <cstdio>

namespace romsift {

enum class FileMode { read, write };

/// fopen in binary mode, "rb" or "wb", with the platform's full file names.
std::FILE* open_file(const PathChar* path, FileMode mode);

} // namespace romsift
