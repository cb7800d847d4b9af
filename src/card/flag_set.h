// A set of flags from one scoped enumeration, and the table that names them.
//
// A flag enumeration numbers its flags 0, 1, 2, ... and ends with `count`.
// Its table of names lists every flag once, in that order: the static_assert
// beside each table (flags_in_order) stops the build when a flag is missing.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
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
    constexpr void set(Flag flag) { bits_ |= bit(flag); }
    constexpr void reset(Flag flag) { bits_ &= ~bit(flag); }
    [[nodiscard]] constexpr bool has(Flag flag) const { return (bits_ & bit(flag)) != 0; }
    [[nodiscard]] constexpr bool empty() const { return bits_ == 0; }
    constexpr bool operator==(const FlagSet&) const = default;

private:
    static constexpr unsigned bit(Flag flag) { return 1U << static_cast<unsigned>(flag); }
    unsigned bits_ = 0;
};

template <typename Flag>
struct FlagName {
    Flag flag;
    const char* name; ///< as the page and the tests call it: "chain-loops", ...
    /// What it means, in a few words for a command's warning line (after
    /// "warning: NAME: "); nullptr where no command says it.
    const char* words = nullptr;
    /// What it means, as the page says it: a sentence or a clause of one.
    const char* sentence = nullptr;
};

/// True when every flag of `table` has the page's sentence.
template <typename Flag, std::size_t N>
constexpr bool sentences_given(const std::array<FlagName<Flag>, N>& table)
{
    return std::all_of(table.begin(), table.end(), [](const FlagName<Flag>& flag) { return flag.sentence != nullptr; });
}

/// True when `table` lists every flag of its enumeration, each once, in order.
template <typename Flag, std::size_t N>
constexpr bool flags_in_order(const std::array<FlagName<Flag>, N>& table)
{
    static_assert(static_cast<std::size_t>(Flag::count) <= 32, "a FlagSet holds 32 flags");
    if (N != static_cast<std::size_t>(Flag::count)) {
        return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(table[i].flag) != i) {
            return false;
        }
    }
    return true;
}

} // namespace romsift
