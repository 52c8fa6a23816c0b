// The song's time as it plays, exactly: a source tick lasts 125 / tempo Vorn
// ticks, so the time is whole Vorn ticks and a fraction over a number that
// every tempo divides, the least common multiple of 32 to 255. Doubles, a
// count per tempo and 64-bit fractions would each misround a half-tick tie or
// overflow on a song that ramps its tempo.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "convert/channel_volume.h"
#include "convert/song_walk.h"

namespace dod2izu {

constexpr int kLastTempo = 0xFF;

// A fixed-width unsigned number, least significant word first: wide enough
// for the least common multiple of every tempo, twice over.
using Wide = std::array<std::uint32_t, 12>;

constexpr void multiply(Wide& number, std::uint32_t factor)
{
    std::uint64_t carry = 0;
    for (std::uint32_t& word : number) {
        carry += std::uint64_t{word} * factor;
        word = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
}

// Returns the remainder.
constexpr std::uint32_t divide(Wide& number, std::uint32_t divisor)
{
    std::uint64_t rest = 0;
    for (std::size_t i = number.size(); i-- > 0;) {
        rest = rest << 32 | number[i];
        number[i] = static_cast<std::uint32_t>(rest / divisor);
        rest %= divisor;
    }
    return static_cast<std::uint32_t>(rest);
}

// number += other x factor
constexpr void addMultiple(Wide& number, const Wide& other, std::uint32_t factor)
{
    std::uint64_t carry = 0;
    const std::uint32_t* from = other.data();
    for (std::uint32_t& word : number) {
        carry += std::uint64_t{word} + std::uint64_t{*from++} * factor;
        word = static_cast<std::uint32_t>(carry);
        carry >>= 32;
    }
}

constexpr void subtract(Wide& number, const Wide& other)
{
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < number.size(); ++i) {
        const std::uint64_t taken = std::uint64_t{other[i]} + borrow;
        borrow = number[i] < taken ? 1 : 0;
        number[i] = static_cast<std::uint32_t>((std::uint64_t{1} << 32) * borrow + number[i] - taken);
    }
}

constexpr bool atLeast(const Wide& number, const Wide& other)
{
    return !std::lexicographical_compare(number.rbegin(), number.rend(), other.rbegin(), other.rend());
}

// Every tempo divides it, so a fraction of a tick counted in its units stays
// exact whatever tempos a song sets.
constexpr Wide kTempoMultiple = [] {
    Wide multiple{1};
    for (std::uint32_t tempo = kFirstTempo; tempo <= kLastTempo; ++tempo) {
        Wide copy = multiple;
        multiply(multiple, tempo / std::gcd(divide(copy, tempo), tempo));
    }
    return multiple;
}();
// A fraction below it and one added to it stay within the words.
static_assert(kTempoMultiple.back() != 0 && kTempoMultiple.back() < 0x40000000);

constexpr Wide kHalfTempoMultiple = [] {
    Wide half = kTempoMultiple;
    divide(half, 2);
    return half;
}();

// The song's time so far in Vorn ticks: whole ticks and a fraction in units
// of 1 / kTempoMultiple.
struct SongTime {
    std::int64_t whole = 0;
    Wide fraction{};
    int tempo = 0;
    Wide perTempo{};                   // 1 / tempo in those units
};

// Adds a played row, and returns the time after it rounded half up to whole
// Vorn ticks.
inline std::int64_t addRow(SongTime& time, const PlayedRow& row)
{
    const int tempo = std::max<int>(row.tempo, kFirstTempo);  // the walk gives 32 to 255
    if (tempo != time.tempo) {
        time.tempo = tempo;
        time.perTempo = kTempoMultiple;
        divide(time.perTempo, static_cast<std::uint32_t>(tempo));
    }
    const int vornTicks = row.speed * (row.delay + 1) * kVornTempo;  // over the tempo
    time.whole += vornTicks / tempo;
    addMultiple(time.fraction, time.perTempo, static_cast<std::uint32_t>(vornTicks % tempo));
    if (atLeast(time.fraction, kTempoMultiple)) {
        subtract(time.fraction, kTempoMultiple);
        ++time.whole;
    }
    return time.whole + (atLeast(time.fraction, kHalfTempoMultiple) ? 1 : 0);
}

} // namespace dod2izu
