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

/// Whether `c` ends a folder's name in a path: "/"; on Windows also "\\",
/// and the ":" after a drive letter.
constexpr bool path_separator(PathChar c)
{
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

/// Where the last name of `path` starts: after its folders (0 for a bare name).
inline std::size_t last_name_at(const PathChar* path)
{
    std::size_t at = 0;
    for (std::size_t i = 0; path[i] != 0; ++i) {
        if (path_separator(path[i])) {
            at = i + 1;
        }
    }
    return at;
}

/// Whether the first `end` characters of `path` (of `length`) name one of
/// the folders that `mkdir -p` makes in turn: at its end, or where a slash
/// follows a name; never a root or a drive ("C:").
inline bool folder_ends_at(const PathChar* path, std::size_t end, std::size_t length)
{
    if (end == length) {
        return true;
    }
#if defined(_WIN32)
    const bool slash = path[end] == '/' || path[end] == '\\';
#else
    const bool slash = path[end] == '/';
#endif
    return slash && end > 0 && !path_separator(path[end - 1]);
}

/// fopen(path, "rb"), with the platform's full file names.
std::FILE* open_for_reading(const PathChar* path);

} // namespace romsift
