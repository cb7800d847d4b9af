// A set of flags from one scoped enumeration whose values are distinct bits.
#pragma once

#include <initializer_list>

namespace romsift {

template <typename Flag>
class FlagSet {
public:
    constexpr FlagSet() = default;
    constexpr FlagSet(std::initializer_list<Flag> flags)
    {
        for (const Flag flag : flags) {
            set(flag);
        }
    }
    constexpr void set(Flag flag) { bits_ |= static_cast<unsigned>(flag); }
    [[nodiscard]] constexpr bool has(Flag flag) const { return (bits_ & static_cast<unsigned>(flag)) != 0; }
    [[nodiscard]] constexpr bool empty() const { return bits_ == 0; }
    [[nodiscard]] constexpr unsigned bits() const { return bits_; }
    constexpr bool operator==(const FlagSet&) const = default;

private:
    unsigned bits_ = 0;
};

} // namespace romsift
