#include "open_file.h"

namespace romsift {

std::FILE* open_file(const PathChar* path, FileMode mode)
{
#if defined(_WIN32)
    return _wfopen(path, mode == FileMode::read ? L"rb" : L"wb");
#else
    return std::fopen(path, mode == FileMode::read ? "rb" : "wb");
#endif
}

} // namespace romsift
