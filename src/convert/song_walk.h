// The song walked as a player walks it: from position 0, row 0, at speed 6
// and tempo 125, through jumps, breaks and pattern loops, until it comes back
// to a row it has played or past its last position. One pure function of
// the header and the cells, as the unrolling and the checks of it use it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/mod_layout.h"

namespace dod2izu {

// A walk that plays more rows than this is taken for a song that never ends.
constexpr std::size_t kMaxPlayedRows = 65536;

struct PlayedRow {
    std::uint8_t pattern;
    std::uint8_t row;
    std::uint8_t speed;                // ticks per row, 1 to 31 (to 255 in a 15-sample module)
    std::uint8_t delay;                // extra lengths of the row (EEx), 0 to 15
    std::uint8_t tempo;                // 32 to 255; at 125 a tick lasts a Vorn tick
};

// Rows of one pattern that the song plays one after another at one pace:
// the plain rows of a pattern from where the song enters them (PlainRows),
// or one row with an effect the walk reads.
struct PlayedRun {
    std::uint8_t pattern;
    std::uint8_t row;                  // the first
    std::uint8_t rows;                 // 1 to 64
    std::uint8_t speed;                // the pace of each, as PlayedRow's
    std::uint8_t delay;
    std::uint8_t tempo;
    bool plain;                        // its rows are plain (PlainRows): no F, so no speed of their own
};

// Row `k` of a run.
constexpr PlayedRow playedRowOf(const PlayedRun& run, int k)
{
    return {run.pattern, static_cast<std::uint8_t>(run.row + k), run.speed, run.delay, run.tempo};
}

// The source cells of the patterns a song can play, one after another, each
// at its slot; rows of `channels` cells.
struct SongCells {
    std::int16_t slot[kMaxPatterns]{}; // a pattern's place among them; -1: not there
    std::vector<std::uint8_t> cells;
    std::size_t channels = 0;
};

// The place of a row of a pattern that is there among the stored rows.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pattern and its row, as everywhere
inline std::size_t storedRowOf(const SongCells& song, int pattern, int row)
{
    return static_cast<std::size_t>(song.slot[pattern]) * kRowsPerPattern + static_cast<std::size_t>(row);
}

// The cells of a row of a pattern that is there.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pattern and its row, as everywhere
inline const std::uint8_t* songRow(const SongCells& song, int pattern, int row)
{
    return song.cells.data() + storedRowOf(song, pattern, row) * song.channels * kModCellSize;
}

// The effects the walk reads: B, D, E (a loop or a delay among them) and F.
constexpr unsigned kWalkEffects = 1U << kPositionJump | 1U << kPatternBreak | 1U << kExtended | 1U << kSetSpeed;

// The stored rows that hold none of them, as most rows of a song do, at their
// places (storedRowOf): the walk passes over their cells. A word for each
// pattern, a bit for each of its rows, so that the plain rows from one on are
// counted at once.
static_assert(kRowsPerPattern == 64);
struct PlainRows {
    std::uint64_t rows[kMaxPatterns]{};
};

inline void markPlain(PlainRows& plain, std::size_t at)
{
    plain.rows[at / kRowsPerPattern] |= std::uint64_t{1} << at % kRowsPerPattern;
}

// The bits of `rows` rows of a pattern's word from its row 0 on, 1 to 64 of them.
constexpr std::uint64_t firstRowsBits(int rows)
{
    return rows == static_cast<int>(kRowsPerPattern) ? ~std::uint64_t{0} : (std::uint64_t{1} << rows) - 1;
}

// How many rows from `at` on are plain, up to its pattern's first that is not or its end.
inline int plainFrom(const PlainRows& plain, std::size_t at)
{
    return std::countr_one(plain.rows[at / kRowsPerPattern] >> at % kRowsPerPattern);
}

// Whether a row whose cells hold `effects`, one bit an effect, is one of them.
constexpr bool plainEffects(unsigned effects) { return (effects & kWalkEffects) == 0; }

// The rows the song plays, in order, with the pace of each, over the
// patterns its order entries name (all of them in `song`). A module of
// `kind` starts at its pace (startingPace). False if it plays more than
// kMaxPlayedRows rows.
bool walkSong(const ModHeader& header, ModKind kind, const SongCells& song, std::vector<PlayedRow>& played);
// The same rows as runs, with the plain rows of `song` known.
bool walkSong(const ModHeader& header, ModKind kind, const SongCells& song, const PlainRows& plainRows,
              std::vector<PlayedRun>& played);

} // namespace dod2izu
