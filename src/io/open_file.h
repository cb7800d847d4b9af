// Opening a file by a name the platform takes whole.
#pragma once

#include <cstdio>

namespace romsift {

/// A file name as the platform takes it: UTF-16 on Windows, whose narrow
/// names go through the ANSI code page and cannot hold every character;
/// bytes elsewhere.
#if defined(_WIN32)
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

enum class FileMode { read, write };

/// fopen in binary mode, "rb" or "wb", with the platform's full file names.
std::FILE* open_file(const PathChar* path, FileMode mode);

} // namespace romsift
