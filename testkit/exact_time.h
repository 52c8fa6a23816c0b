// A song's time in Vorn ticks as an exact fraction of any size, for checking
// the converter's clock: a source tick lasts 125 / tempo Vorn ticks, so the
// time is whole ticks and a fraction over the least common multiple of the
// tempos played so far. Written apart from the converter's fixed-width
// fraction, with numbers that grow as they need to, so that every bit of it
// is checked, the highest words too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// An unsigned number, least significant 32-bit word first, without zero words on top.
using Natural = std::vector<std::uint32_t>;

inline void trim(Natural& n)
{
    while (!n.empty() && n.back() == 0)
        n.pop_back();
}

inline Natural naturalOf(std::uint64_t value)
{
    Natural n{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
    trim(n);
    return n;
}

inline Natural times(const Natural& n, std::uint32_t factor)
{
    Natural product;
    std::uint64_t carry = 0;
    for (const std::uint32_t word : n) {
        carry += std::uint64_t{word} * factor;
        product.push_back(static_cast<std::uint32_t>(carry));
        carry >>= 32;
    }
    product.push_back(static_cast<std::uint32_t>(carry));
    trim(product);
    return product;
}

// The quotient; `remainder` takes what is left.
inline Natural dividedBy(const Natural& n, std::uint32_t divisor, std::uint32_t& remainder)
{
    Natural quotient(n.size());
    std::uint64_t rest = 0;
    for (std::size_t i = n.size(); i-- > 0;) {
        rest = rest << 32 | n[i];
        quotient[i] = static_cast<std::uint32_t>(rest / divisor);
        rest %= divisor;
    }
    remainder = static_cast<std::uint32_t>(rest);
    trim(quotient);
    return quotient;
}

inline std::uint32_t remainderOf(const Natural& n, std::uint32_t divisor)
{
    std::uint64_t rest = 0;
    for (std::size_t i = n.size(); i-- > 0;)
        rest = (rest << 32 | n[i]) % divisor;
    return static_cast<std::uint32_t>(rest);
}

inline Natural plus(const Natural& a, const Natural& b)
{
    Natural sum;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        carry += std::uint64_t{i < a.size() ? a[i] : 0} + (i < b.size() ? b[i] : 0);
        sum.push_back(static_cast<std::uint32_t>(carry));
        carry >>= 32;
    }
    sum.push_back(static_cast<std::uint32_t>(carry));
    trim(sum);
    return sum;
}

// a - b, for a at least b.
inline Natural minus(const Natural& a, const Natural& b)
{
    Natural difference;
    std::int64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int64_t word = std::int64_t{a[i]} - (i < b.size() ? b[i] : 0) - borrow;
        borrow = word < 0 ? 1 : 0;
        word += borrow << 32;
        difference.push_back(static_cast<std::uint32_t>(word));
    }
    trim(difference);
    return difference;
}

inline bool lessThan(const Natural& a, const Natural& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    return std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
}

inline std::uint32_t greatestCommonDivisor(std::uint32_t a, std::uint32_t b)
{
    while (b != 0)
        a = std::exchange(b, a % b);
    return a;
}

// Whole Vorn ticks and numerator / denominator of one more, the numerator
// below the denominator.
struct ExactTime {
    std::int64_t whole = 0;
    Natural numerator;
    Natural denominator = naturalOf(1);
};

// The time after a source row of `sourceTicks` ticks (its speed times its
// lengths) at `tempo` (32 to 255 in a walk).
inline void passRow(ExactTime& time, int sourceTicks, int tempo)
{
    tempo = std::max(tempo, 1);
    const auto t = static_cast<std::uint32_t>(tempo);
    // The denominator becomes the least common multiple of itself and the tempo.
    const std::uint32_t scale = t / greatestCommonDivisor(remainderOf(time.denominator, t), t);
    if (scale != 1) {
        time.numerator = times(time.numerator, scale);
        time.denominator = times(time.denominator, scale);
    }
    const std::int64_t vornTicks = std::int64_t{sourceTicks} * 125;   // over the tempo
    time.whole += vornTicks / tempo;
    std::uint32_t rest = 0;
    const Natural perTick = dividedBy(time.denominator, t, rest);
    time.numerator = plus(time.numerator, times(perTick, static_cast<std::uint32_t>(vornTicks % tempo)));
    if (!lessThan(time.numerator, time.denominator)) {
        time.numerator = minus(time.numerator, time.denominator);
        ++time.whole;
    }
}

// Rounded half up: a half tick or more counts as a whole one.
inline std::int64_t roundedHalfUp(const ExactTime& time)
{
    return time.whole + (lessThan(times(time.numerator, 2), time.denominator) ? 0 : 1);
}
