// The one main of the three commands; see entry.h.
#include "entry.h"

#include <cstddef>

// Windows hands over the arguments in UTF-16 only through wmain: its narrow
// argv holds what the ANSI code page can, so a Japanese name would be lost.
#if defined(_WIN32)
int wmain(int argc, wchar_t* argv[])
#else
int main(int argc, char* argv[])
#endif
{
    const std::span all_arguments(argv, static_cast<std::size_t>(argc));
    // argc may be 0.
    return romsift::commands::run(all_arguments.empty() ? all_arguments : all_arguments.subspan(1));
}
