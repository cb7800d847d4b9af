// Words put together in a fixed buffer, for the messages the card module
// gives the commands and the page. (The page's build has no formatted
// output, and the tool allocates nothing.)
#pragma once

#include "ascii.h"

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace romsift {

/// Text in a fixed buffer, always zero-terminated. What does not fit is cut
/// where it no longer fits, and the text then ends in CUT_MARK, so that a
/// cut is never silent.
class Text {
public:
    static constexpr std::string_view CUT_MARK{"..."};

    explicit Text(std::span<char> buffer) : buffer_(buffer) { buffer_[0] = 0; }
    Text& operator<<(std::string_view text)
    {
        for (const char c : text) {
            put(c);
        }
        return *this;
    }
    Text& operator<<(std::size_t number)
    {
        DecimalDigits digits{};
        return *this << decimal(number, digits);
    }
    /// Bytes from a file (a save's name): each byte beyond printable ASCII
    /// as \xNN, so that no name sends control codes to a terminal.
    Text& escaped(std::string_view bytes)
    {
        std::array<char, 4> shown{};
        for (const char c : bytes) {
            *this << shown_byte(static_cast<unsigned char>(c), shown);
        }
        return *this;
    }
    [[nodiscard]] bool cut() const { return cut_; }
    [[nodiscard]] std::string_view view() const { return {buffer_.data(), length_}; }

private:
    void put(char c)
    {
        if (cut_) {
            return;
        }
        if (length_ + CUT_MARK.size() + 1 < buffer_.size()) {
            buffer_[length_++] = c;
        } else {
            cut_ = true;
            for (const char mark : CUT_MARK) {
                if (length_ + 1 < buffer_.size()) {
                    buffer_[length_++] = mark;
                }
            }
        }
        buffer_[length_] = 0;
    }

    std::span<char> buffer_;
    std::size_t length_ = 0;
    bool cut_ = false;
};

} // namespace romsift
