// The system's words for a failure; see io_status.h.
#include "io_status.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace romsift {

// The code is in the numbering that io_reason() reads on each platform, so this failure is
// reported like one from a system call.
IoStatus name_too_long()
{
#if defined(_WIN32)
    return IoStatus{ERROR_FILENAME_EXCED_RANGE};
#else
    return IoStatus{ENAMETOOLONG};
#endif
}

const char* io_reason(IoStatus status)
{
#if defined(_WIN32)
    static std::array<char, 512> text;
    std::array<wchar_t, 256> wide{};
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(status.error), 0, wide.data(), static_cast<DWORD>(wide.size()),
                                  nullptr);
    // Trims from the end: "Access is denied.\r\n" goes from 19 characters to 16. Testing the
    // length first keeps the index from wrapping below zero.
    while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L'.'
                          || wide[length - 1] == L' ')) {
        --length;
    }
    // Given an explicit length, the conversion writes no terminator, so one byte is held back for
    // it.
    const int bytes = length == 0 ? 0
                                  : WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(length), text.data(),
                                                        static_cast<int>(text.size() - 1), nullptr, nullptr);
    // No message, or one over 511 bytes in UTF-8, still yields the number: "system error 5".
    if (bytes <= 0) {
        (void)std::snprintf(text.data(), text.size(), "system error %d", status.error);
    } else {
        text[static_cast<std::size_t>(bytes)] = 0;
    }
    return text.data();
#else
    return std::strerror(status.error);
#endif
}

} // namespace romsift
