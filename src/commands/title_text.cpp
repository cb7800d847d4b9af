// Titles as text; see title_text.h.
#include "title_text.h"
#include "ascii.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace romsift {
namespace {

// Writes to the title's text, as far as it holds.
struct TextOut {
    TitleText& text;
    std::size_t length = 0;

    void put(std::string_view part)
    {
        const std::size_t room = std::min(part.size(), text.size() - length);
        std::copy_n(part.begin(), room, text.begin() + static_cast<std::ptrdiff_t>(length));
        length += room;
    }
    void escaped(unsigned char byte)
    {
        std::array<char, 4> shown{};
        put(shown_byte(byte, shown));
    }
};

// One decoded character, as UTF-8: a control character (U+0000 to U+001F,
// U+007F, U+0080 to U+009F) escaped, any other as it is.
void put_character(TextOut& out, std::string_view utf8)
{
    const auto lead = static_cast<unsigned char>(utf8[0]);
    if (utf8.size() == 1 && !printable_ascii(lead)) {
        out.escaped(lead);
    } else if (utf8.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(utf8[1]) < 0xA0) {
        out.escaped(static_cast<unsigned char>(utf8[1]));
    } else {
        out.put(utf8);
    }
}

// The characters of a UTF-8 run, each put on its own.
void put_characters(TextOut& out, std::string_view utf8)
{
    while (!utf8.empty()) {
        const auto lead = static_cast<unsigned char>(utf8[0]);
        const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        put_character(out, utf8.substr(0, size));
        utf8.remove_prefix(std::min(size, utf8.size()));
    }
}

#if defined(_WIN32)

constexpr unsigned CODE_PAGE = 932;

bool decode(std::span<const std::uint8_t> bytes, TextOut& out)
{
    if (IsValidCodePage(CODE_PAGE) == 0) {
        return false;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        const bool lead = IsDBCSLeadByteEx(CODE_PAGE, bytes[at]) != 0 && at + 1 < bytes.size();
        const int size = lead ? 2 : 1;
        std::array<wchar_t, 2> wide{};
        const int characters = MultiByteToWideChar(CODE_PAGE, MB_ERR_INVALID_CHARS,
                                                   reinterpret_cast<const char*>(bytes.data() + at), size, wide.data(),
                                                   static_cast<int>(wide.size()));
        std::array<char, 8> utf8{};
        const int length = characters > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide.data(), characters, utf8.data(),
                                                                static_cast<int>(utf8.size()), nullptr, nullptr)
                                          : 0;
        if (length <= 0) {
            out.escaped(bytes[at]);
            ++at;
            continue;
        }
        put_characters(out, std::string_view(utf8.data(), static_cast<std::size_t>(length)));
        at += static_cast<std::size_t>(size);
    }
    return true;
}

#else

bool decode(std::span<const std::uint8_t> bytes, TextOut& out)
{
    const iconv_t decoder = iconv_open("UTF-8", "CP932");
    if (decoder == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr): iconv_open's failure value
        return false;
    }
    // iconv takes a non-const input pointer by the interface's age; it
    // never writes through it.
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        std::array<char, std::size_t{4} * 64> utf8{}; // three bytes a character at most
        char* put_at = utf8.data();
        std::size_t room = utf8.size();
        const bool stopped = iconv(decoder, &in, &in_left, &put_at, &room) == static_cast<std::size_t>(-1);
        const int error = errno;
        put_characters(out, std::string_view(utf8.data(), static_cast<std::size_t>(put_at - utf8.data())));
        if (stopped && error != E2BIG && in_left > 0) {
            // Not code page 932 here (EILSEQ), or a lead byte with nothing
            // after it (EINVAL): shown, and passed. (E2BIG has made room.)
            out.escaped(static_cast<unsigned char>(*in));
            ++in;
            --in_left;
            (void)iconv(decoder, nullptr, nullptr, nullptr, nullptr);
        }
    }
    (void)iconv_close(decoder);
    return true;
}

#endif

} // namespace

std::string_view title_text(std::span<const std::uint8_t> title, TitleText& out)
{
    const auto end = std::find(title.begin(), title.end(), std::uint8_t{0});
    const std::span<const std::uint8_t> bytes(title.begin(), end);
    TextOut text{out};
    if (!decode(bytes, text)) {
        text.length = 0;
        for (const std::uint8_t byte : bytes) {
            text.escaped(byte);
        }
    }
    return {out.data(), text.length};
}

} // namespace romsift
