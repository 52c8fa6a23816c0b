// How an unrolled song is arranged: the Vorn rows of consecutive played rows
// of one pattern make a stretch, and each stretch becomes an order entry, of
// the pattern itself where it plays it unchanged, or else of a new pattern
// cut from the stretch, written once however often it plays.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/loss_report.h"
#include "convert/song_walk.h"
#include "formats/vorn_layout.h"

namespace dod2izu {

struct UnrolledSong {
    std::size_t storedPatterns = 0;    // the new patterns are numbered from here on
    std::size_t newPatternRoom = 0;    // made for the new patterns at the first: at most one an order entry
    std::vector<std::uint8_t> orders;
    std::vector<VornPattern> derived;
    std::vector<std::uint8_t> derivedBreakRows;
    // The kinds counted as the song plays: the rows whose timing is off, and
    // the notes and sample numbers whose volume or sample no cell took.
    LossReport played;
    bool volumesWritten = false;       // an N command or a note's sample added
    UnrollFailure failure = UnrollFailure::none;
};

// The Vorn rows of consecutive played rows of one pattern, as they will be
// written: cut into patterns of at most 64 rows. While the stretch is plain
// its rows are the kept pattern's own, so they are only counted, and copied
// into `cells` once a row of another kind comes or a new pattern is cut.
struct Stretch {
    int pattern = 0;
    int firstRow = 0;
    int nextRow = 0;                   // the source row that carries the stretch on
    bool plain = true;                 // one Vorn row per source row, and no speed or volume written
    bool cut = false;                  // a new pattern has been cut from it already
    int rows = 0;                      // Vorn rows so far, in `cells` once it is not plain
    const VornCell* kept = nullptr;    // the kept pattern's first row of the stretch
    VornPattern cells{};               // rows at and past `rows` hold anything
};

// `kept`: the stretch's first row as the pattern stage made it.
void startStretch(Stretch& stretch, const PlayedRow& p, const VornCell* kept);
// A stretch of 64 rows so far becomes a pattern of its own, and goes on empty.
void cutStretch(UnrolledSong& song, Stretch& stretch);
// A plain stretch's rows copied from the kept pattern, as it stops being plain.
void writeOutStretch(Stretch& stretch);

// Inline: they run for every Vorn row an unrolled song writes.

// A row as the pattern stage made it, to a stretch that may still be plain.
inline void appendKeptRow(UnrolledSong& song, Stretch& stretch, const VornCell* row)
{
    // A plain stretch has a Vorn row for each row of its pattern: 64 at most, never cut.
    if (stretch.plain) {
        ++stretch.rows;
        return;
    }
    if (stretch.rows == static_cast<int>(kVornRows))
        cutStretch(song, stretch);
    std::copy_n(row, kVornChannels, &stretch.cells.cells[static_cast<std::size_t>(stretch.rows) * kVornChannels]);
    ++stretch.rows;
}

// `count` rows as the pattern stage made them, from `row` on, as long as no
// new pattern cut from the stretch fails.
inline void appendKeptRows(UnrolledSong& song, Stretch& stretch, const VornCell* row, int count)
{
    if (stretch.plain) {
        stretch.rows += count;
        return;
    }
    // As many at once as the pattern cut from the stretch has room for.
    while (count > 0 && song.failure == UnrollFailure::none) {
        if (stretch.rows == static_cast<int>(kVornRows))
            cutStretch(song, stretch);
        const int rows = std::min(count, static_cast<int>(kVornRows) - stretch.rows);
        std::copy_n(row, static_cast<std::size_t>(rows) * kVornChannels,
                    &stretch.cells.cells[static_cast<std::size_t>(stretch.rows) * kVornChannels]);
        stretch.rows += rows;
        row += static_cast<std::size_t>(rows) * kVornChannels;
        count -= rows;
    }
}

// A row to a stretch that is no longer plain; returns where it lies there, to
// be changed in place.
inline VornCell* appendRow(UnrolledSong& song, Stretch& stretch, const VornCell* row)
{
    if (stretch.plain) {
        writeOutStretch(stretch);
        stretch.plain = false;
    }
    appendKeptRow(song, stretch, row);
    return &stretch.cells.cells[static_cast<std::size_t>(stretch.rows - 1) * kVornChannels];
}

// The stretch as an order entry: of its own pattern, whose last row is
// `breakRow`, or of a new one.
void closeStretch(UnrolledSong& song, Stretch& stretch, std::uint8_t breakRow);

} // namespace dod2izu
