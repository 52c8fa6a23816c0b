// How an unrolled song must play, worked out again here from the rules: the
// Vorn player walks its order list, and must meet the source's rows in the
// order a player walks them, each first with the normal conversion's cells and
// then with the rows that carry it on, for the ticks that keep the song's time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "playback.h"

// A row of the source as a player walks it, and how long it lasts.
struct SourceRow {
    int pattern, row, speed, delay, tempo;
};

using VornRow = std::array<std::uint8_t, 24>;

inline VornRow vornRow(const std::vector<std::uint8_t>& vrn, int pattern, int row)
{
    VornRow cells{};
    std::copy_n(vrn.begin() + 2449 + std::ptrdiff_t{pattern} * 1536 + std::ptrdiff_t{row} * 24, 24, cells.begin());
    return cells;
}

// A row without its speed commands, which the unrolled song may add or move.
inline VornRow withoutSpeeds(VornRow cells)
{
    for (std::size_t at = 0; at < cells.size(); at += 3) {
        if ((cells[at + 1] & 0x0F) == 14 && cells[at + 2] >= 0xF0) {
            cells[at + 1] = static_cast<std::uint8_t>(cells[at + 1] | 0x0F);
            cells[at + 2] = 0;
        }
    }
    return cells;
}

// A row of a played source row that carries it on: what acts on every tick
// (A, B, C, D, G, H, K, L) goes on without its note, all else is empty.
inline VornRow continuation(const VornRow& first)
{
    VornRow cells{};
    for (std::size_t at = 0; at < cells.size(); at += 3) {
        const int command = first[at + 1] & 0x0F;
        const bool everyTick = command <= 3 || command == 6 || command == 7 || command == 10 || command == 11;
        cells[at] = 0xFC;
        cells[at + 1] = static_cast<std::uint8_t>(everyTick ? command : 15);
        cells[at + 2] = everyTick ? first[at + 2] : 0;
    }
    return cells;
}

inline bool hasFreeCell(const VornRow& cells)
{
    for (std::size_t at = 0; at < cells.size(); at += 3) {
        const int command = cells[at + 1] & 0x0F;
        if ((command == 15 && cells[at + 2] == 0) || (command == 14 && cells[at + 2] >= 0xF0))
            return true;
    }
    return false;
}

// The source's time so far in Vorn ticks, exactly: whole ticks and a fraction
// over the least common multiple of the tempos so far (a source tick lasts
// 125 / tempo Vorn ticks), kept below 2^61 so that no sum overflows.
struct SongTime {
    std::int64_t whole = 0;
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};

// False where the denominator would outgrow its bound: the time is not followed further.
inline bool addRow(SongTime& time, const SourceRow& row)
{
    const std::int64_t tempo = std::max(row.tempo, 1);   // a walk gives 32 to 255
    const std::int64_t scale = tempo / std::gcd(time.denominator, tempo);
    if (time.denominator > (std::int64_t{1} << 61) / scale)
        return false;
    time.numerator *= scale;
    time.denominator *= scale;
    const std::int64_t ticks = std::int64_t{row.speed} * (row.delay + 1) * 125;  // over the tempo
    time.whole += ticks / tempo;
    time.numerator += ticks % tempo * (time.denominator / tempo);
    if (time.numerator >= time.denominator) {
        time.numerator -= time.denominator;
        ++time.whole;
    }
    return true;
}

inline std::int64_t roundedHalfUp(const SongTime& time)
{
    return time.whole + (2 * time.numerator >= time.denominator ? 1 : 0);
}

struct UnrolledPlay {
    std::vector<int> ticks;            // of every Vorn row played
    int rowsOff = 0;                   // source rows played that lacked a free cell for their speed
    int firstOffPattern = -1, firstOffRow = -1;
    // False where the time outgrew its bound: the rows from there on were not checked.
    bool wholeSong = true;
    std::string fault;                 // how it first fails to play like the source; empty if it does not
};

// The unrolled song, walked as Vorn plays it, must play the source rows in
// their order, each first with the normal conversion's cells and then with
// continuation rows, and give each the ticks that bring the song's time to the
// source's, rounded half up (and at least one): at most 16 a Vorn row, spread
// evenly, the longer first. Each row then ends at the source's time rounded,
// unless it was raised to one tick or a Vorn row of it lacked a free cell and
// lasted the speed it had; the rows after it catch up.
inline UnrolledPlay playUnrolled(const std::vector<SourceRow>& source, const std::vector<std::uint8_t>& normal,
                                 const std::vector<std::uint8_t>& unrolled)
{
    UnrolledPlay play;
    const auto played = vornPlayedRows(unrolled);
    std::size_t v = 0;
    auto fail = [&](const SourceRow& s, const std::string& what) {
        play.fault = "Vorn row " + std::to_string(v) + ", of source pattern " + std::to_string(s.pattern) + " row " +
                     std::to_string(s.row) + ": " + what;
        return play;
    };
    if (!played) {
        play.fault = "the Vorn file is too short for its header or a pattern it plays";
        return play;
    }
    SongTime time;
    std::int64_t vornTime = 0;
    int speed = 6;
    for (const SourceRow& s : source) {
        if (!addRow(time, s)) {
            play.wholeSong = false;
            return play;
        }
        const auto ticks = static_cast<int>(std::max<std::int64_t>(1, roundedHalfUp(time) - vornTime));
        const int parts = (ticks + 15) / 16;
        const VornRow first = withoutSpeeds(vornRow(normal, s.pattern, s.row));
        bool off = false;
        for (int part = 0; part < parts; ++part, ++v) {
            if (v >= played->size())
                return fail(s, "the Vorn song ends early");
            const auto& row = (*played)[v];
            const VornRow cells = part == 0 ? first : continuation(first);
            if (withoutSpeeds(vornRow(unrolled, row.pattern, row.row)) != cells)
                return fail(s, part == 0 ? "not the normal conversion's cells" : "not a row that carries it on");
            const int wanted = ticks / parts + (part < ticks % parts ? 1 : 0);
            const bool placed = hasFreeCell(cells);
            off = off || (!placed && wanted != speed);
            speed = placed ? wanted : speed;
            if (row.ticks != speed)
                return fail(s, std::to_string(row.ticks) + " ticks, not " + std::to_string(speed));
            play.ticks.push_back(row.ticks);
            vornTime += row.ticks;
        }
        if (off && play.rowsOff++ == 0) {
            play.firstOffPattern = s.pattern;
            play.firstOffRow = s.row;
        }
    }
    if (v != played->size())
        play.fault = "the Vorn song plays " + std::to_string(played->size() - v) + " rows more than the source";
    return play;
}
