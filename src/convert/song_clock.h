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

// The song's time so far in Vorn ticks, in the wide form: whole ticks and a
// fraction in units of 1 / kTempoMultiple.
struct WideSongTime {
    std::int64_t whole = 0;
    Wide fraction{};
    int tempo = 0;
    Wide perTempo{};                   // 1 / tempo in those units
};

// A row's Vorn ticks over its tempo: speed x rows x 125.
constexpr int ticksOverTempo(const PlayedRow& row) { return row.speed * (row.delay + 1) * kVornTempo; }

// The walk gives 32 to 255.
constexpr int tempoOf(const PlayedRow& row) { return std::max<int>(row.tempo, kFirstTempo); }

// Adds a played row, and returns the time after it rounded half up to whole
// Vorn ticks.
inline std::int64_t addRow(WideSongTime& time, const PlayedRow& row)
{
    const int tempo = tempoOf(row);
    if (tempo != time.tempo) {
        time.tempo = tempo;
        time.perTempo = kTempoMultiple;
        divide(time.perTempo, static_cast<std::uint32_t>(tempo));
    }
    const int vornTicks = ticksOverTempo(row);
    time.whole += vornTicks / tempo;
    addMultiple(time.fraction, time.perTempo, static_cast<std::uint32_t>(vornTicks % tempo));
    if (atLeast(time.fraction, kTempoMultiple)) {
        subtract(time.fraction, kTempoMultiple);
        ++time.whole;
    }
    return time.whole + (atLeast(time.fraction, kHalfTempoMultiple) ? 1 : 0);
}

// The same time, held as a reduced fraction part / unit in 64 bits while the
// unit, a multiple of the tempos since the fraction was last reduced, stays
// below 2^32: the whole song where it keeps one tempo, and most that change
// it now and then. A song whose tempos make the unit outgrow that goes on in
// the wide form, until a tempo comes at a whole tick.
struct SongTime {
    std::int64_t whole = 0;
    std::uint64_t part = 0;
    std::uint64_t unit = 1;
    std::uint64_t perTempo = 1;        // unit / tempo
    int tempo = 0;
    bool wide = false;
    WideSongTime wideTime;
    // What a row of `stepTicks` Vorn ticks over the tempo adds: most rows of
    // a song are as long as the row before them, and need no division.
    int stepTicks = -1;
    std::int64_t stepWhole = 0;
    std::uint64_t stepPart = 0;
};

constexpr std::uint64_t kMaxTimeUnit = 0xFFFFFFFF;

// At a new tempo: the fraction reduced and its unit made a multiple of the
// tempo, or else the wide form from here on.
inline void changeTempo(SongTime& time, int tempo)
{
    time.tempo = tempo;
    time.stepTicks = -1;
    if (time.wide) {
        if (std::all_of(time.wideTime.fraction.begin(), time.wideTime.fraction.end(),
                        [](std::uint32_t word) { return word == 0; })) {
            time.wide = false;
            time.whole = time.wideTime.whole;
            time.part = 0;
            time.unit = 1;
        } else {
            return;
        }
    }
    const std::uint64_t common = std::gcd(time.part, time.unit);
    time.part /= common;
    time.unit /= common;
    const auto t = static_cast<std::uint64_t>(tempo);
    const std::uint64_t unit = time.unit / std::gcd(time.unit, t) * t;
    if (unit <= kMaxTimeUnit) {
        time.part *= unit / time.unit;
        time.unit = unit;
        time.perTempo = unit / t;
        return;
    }
    // part / unit is part x (kTempoMultiple / unit) in the wide form's units.
    time.wide = true;
    time.wideTime = {};
    time.wideTime.whole = time.whole;
    time.wideTime.fraction = kTempoMultiple;
    divide(time.wideTime.fraction, static_cast<std::uint32_t>(time.unit));
    multiply(time.wideTime.fraction, static_cast<std::uint32_t>(time.part));
}

// Sets the pace of the rows added next, all at the pace of `row`: its tempo,
// and the step each adds.
inline void startRows(SongTime& time, const PlayedRow& row)
{
    const int tempo = tempoOf(row);
    if (tempo != time.tempo)
        changeTempo(time, tempo);
    if (time.wide)
        return;
    const int vornTicks = ticksOverTempo(row);
    if (vornTicks != time.stepTicks) {
        time.stepTicks = vornTicks;
        time.stepWhole = vornTicks / tempo;
        time.stepPart = static_cast<std::uint64_t>(vornTicks % tempo) * time.perTempo;
    }
}

// Adds a row at the pace startRows set, `row`'s, and returns the time after
// it rounded half up to whole Vorn ticks: the same as the wide form gives,
// half-tick ties included.
inline std::int64_t addStartedRow(SongTime& time, const PlayedRow& row)
{
    if (time.wide)
        return addRow(time.wideTime, row);
    time.whole += time.stepWhole;
    time.part += time.stepPart;
    if (time.part >= time.unit) {
        time.part -= time.unit;
        ++time.whole;
    }
    return time.whole + (2 * time.part >= time.unit ? 1 : 0);
}

// Adds a played row, and returns the time after it (addStartedRow).
inline std::int64_t addRow(SongTime& time, const PlayedRow& row)
{
    startRows(time, row);
    return addStartedRow(time, row);
}

// The whole Vorn ticks that each further row at the pace of the row last
// added adds to the time, rounded or not, where they are whole, as they are
// at tempo 125; 0 where they are not.
inline std::int64_t wholeStep(const SongTime& time)
{
    return !time.wide && time.stepTicks >= 0 && time.stepPart == 0 ? time.stepWhole : 0;
}

// Adds `count` rows at that pace, whose step is whole (wholeStep).
inline void addWholeRows(SongTime& time, int count) { time.whole += time.stepWhole * count; }

} // namespace dod2izu
