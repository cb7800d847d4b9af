// File names as the platform takes them, and opening a file for reading.
#pragma once

#include <cstddef>
#include <cstdio>

namespace romsift {

/// A file name as the platform takes it: UTF-16 on Windows, whose narrow
/// names go through the ANSI code page and cannot hold every character;
/// bytes elsewhere.
#if defined(_WIN32)
using PathChar = wchar_t;
/// The longest path the platform takes, with its zero.
inline constexpr std::size_t PATH_CAPACITY = 32'768;
#else
using PathChar = char;
inline constexpr std::size_t PATH_CAPACITY = 4'096; // PATH_MAX on Linux
#endif

/// fopen(path, "rb"), with the platform's full file names.
std::FILE* open_for_reading(const PathChar* path);

} // namespace romsift
