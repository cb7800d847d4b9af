// Where each command starts: entry.cpp's main (wmain on Windows) hands the
// arguments after the program's own name to the command's run.
#pragma once

#include "open_file.h"

#include <span>

namespace romsift::commands {

/// The command itself: its arguments, without the program's own name, and
/// its exit status.
int run(std::span<PathChar* const> arguments);

} // namespace romsift::commands
