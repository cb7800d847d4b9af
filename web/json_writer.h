// The page's JSON writer: values, keys and the card's own kinds (block
// lists, flag sets by their names, bytes and pixels as hexadecimal) into a
// fixed buffer, nothing allocated.
#pragma once

#include "ascii.h"
#include "directory.h"
#include "flag_set.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Out of line: the writer is called from many places, and inlined at each
// it would grow the module that the page carries.
#define ROMSIFT_OUT_OF_LINE __attribute__((noinline))

namespace romsift {

inline constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

// JSON into a fixed buffer. A text that does not fit is never given cut:
// its length is then 0, which the page takes for a report that failed (the
// report of a card is a few kilobytes, of a buffer of hundreds). Every
// value and key puts the comma before itself, unless it opens its object
// or array or follows its key.
class Json {
public:
    explicit Json(std::span<char> out) : out_(out) {}
    ROMSIFT_OUT_OF_LINE void open(char bracket) { value_text(std::string_view(&bracket, 1)); }
    ROMSIFT_OUT_OF_LINE void close(char bracket) { raw(std::string_view(&bracket, 1)); }
    ROMSIFT_OUT_OF_LINE void key(std::string_view name)
    {
        string(name);
        raw(":");
    }
    ROMSIFT_OUT_OF_LINE void string(std::string_view text)
    {
        value_text("\"");
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                raw("\\");
                raw(std::string_view(&c, 1));
            } else if (!printable_ascii(byte)) { // a name may hold any byte
                const std::array<char, 6> escaped{'\\', 'u', '0', '0', HEX_DIGITS[byte >> 4U], HEX_DIGITS[byte & 15U]};
                raw(std::string_view(escaped.data(), escaped.size()));
            } else {
                raw(std::string_view(&c, 1));
            }
        }
        raw("\"");
    }
    ROMSIFT_OUT_OF_LINE void number(std::size_t value)
    {
        DecimalDigits digits{};
        value_text(decimal(value, digits));
    }
    ROMSIFT_OUT_OF_LINE void boolean(bool value) { value_text(value ? "true" : "false"); }
    /// Bytes as a string of hexadecimal pairs.
    ROMSIFT_OUT_OF_LINE void hex(std::span<const std::uint8_t> bytes)
    {
        value_text("\"");
        for (const std::uint8_t byte : bytes) {
            hex_byte(byte);
        }
        raw("\"");
    }
    /// RGBA pixels as a string of eight hexadecimal digits each.
    ROMSIFT_OUT_OF_LINE void pixels(std::span<const std::uint32_t> rgba)
    {
        value_text("\"");
        for (const std::uint32_t pixel : rgba) {
            for (unsigned shift = 32; shift > 0; shift -= 8) {
                hex_byte(static_cast<std::uint8_t>(pixel >> (shift - 8)));
            }
        }
        raw("\"");
    }
    ROMSIFT_OUT_OF_LINE void null() { value_text("null"); }
    ROMSIFT_OUT_OF_LINE void blocks(const BlockList& list)
    {
        open('[');
        for (const std::uint8_t block : list.view()) {
            number(block);
        }
        close(']');
    }
    template <typename Flag, std::size_t N>
    void flags(FlagSet<Flag> set, const std::array<FlagName<Flag>, N>& names)
    {
        open('[');
        for (const FlagName<Flag>& flag : names) {
            if (set.has(flag.flag)) {
                string(flag.name);
            }
        }
        close(']');
    }
    /// A table's sentences for the page, by name: {"name": "sentence", ...}.
    template <typename Table>
    void sentences(const Table& names)
    {
        open('{');
        for (const auto& row : names) {
            key(row.name);
            string(row.sentence);
        }
        close('}');
    }
    /// The text's length, or 0 when it did not fit.
    [[nodiscard]] std::size_t length() const { return overflowed_ ? 0 : length_; }

private:
    ROMSIFT_OUT_OF_LINE void hex_byte(std::uint8_t byte)
    {
        const std::array<char, 2> pair{HEX_DIGITS[byte >> 4U], HEX_DIGITS[byte & 15U]};
        raw(std::string_view(pair.data(), pair.size()));
    }
    ROMSIFT_OUT_OF_LINE void raw(std::string_view text)
    {
        for (const char c : text) {
            if (length_ + 1 < out_.size()) {
                out_[length_++] = c;
            } else {
                overflowed_ = true;
            }
        }
    }
    // A value, after a comma where one goes.
    ROMSIFT_OUT_OF_LINE void value_text(std::string_view text)
    {
        const char before = length_ == 0 ? '{' : out_[length_ - 1];
        if (before != '{' && before != '[' && before != ':') {
            raw(",");
        }
        raw(text);
    }

    std::span<char> out_;
    std::size_t length_ = 0;
    bool overflowed_ = false;
};

} // namespace romsift
