// Opening a file for reading; see open_file.h.
#include "open_file.h"

namespace romsift {

std::FILE* open_for_reading(const PathChar* path)
{
#if defined(_WIN32)
    return _wfopen(path, L"rb");
#else
    return std::fopen(path, "rb");
#endif
}

} // namespace romsift
