// romsift's words, which the page says too. Said once, here, beside the rule; why
// romsift-pack refuses a card is said by the packing module (pack.h).
#pragma once

#include <string_view>

namespace romsift::messages {

// romsift's, as it prints them (the errors through "\n**ERROR: %s\n").
inline constexpr std::string_view INPUT_NOT_VALID = "Input file not valid";
inline constexpr std::string_view NOT_A_ROM = "Not a valid rom file";
inline constexpr std::string_view OUTPUT_WRITE_FAILURE = "Output file write failure";
inline constexpr std::string_view TOO_MANY_ARGUMENTS = "Too many arguments";
inline constexpr std::string_view SIZE_WARNING = "WARNING: Not a valid Pocket MuuMuu rom file"; ///< after a line feed

} // namespace romsift::messages
