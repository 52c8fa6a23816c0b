// The Vorn rows of a played row, as the unrolling writes them: the row that
// carries a longer row on, the speed command that gives a row its ticks, and
// the channel volumes and samples that ProTracker keeps from note to note,
// put into the cells that are free for them.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/channel_volume.h"
#include "convert/loss_report.h"
#include "convert/song_walk.h"
#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"

namespace dod2izu {

// Inline, as they run for every Vorn row an unrolled song writes.

constexpr std::uint16_t commandBit(char letter) { return static_cast<std::uint16_t>(1U << vornCommandCode(letter)); }

// The commands that act on every tick of a row: the portamentos, vibrato,
// the volume slides, tremolo and arpeggio.
constexpr std::uint16_t kEveryTickCommands = commandBit('A') | commandBit('B') | commandBit('C') | commandBit('D') |
                                             commandBit('G') | commandBit('H') | commandBit('K') | commandBit('L');

constexpr bool everyTickCommand(const VornCell& cell) { return (kEveryTickCommands & (1U << vornCommand(cell))) != 0; }

// A row that carries on a longer row: its notes are struck once, its slides go on.
inline void continueRow(const VornCell* first, VornCell* row)
{
    for (std::size_t c = 0; c < kVornChannels; ++c)
        row[c] = everyTickCommand(first[c]) ? encodeVornCell(kNoNote, 0, vornCommand(first[c]), vornValue(first[c]))
                                            : kEmptyCell;
}

// Whether the rows that carry a row on restart any of its commands at their tick 0.
inline bool restartsCommands(const VornCell* first)
{
    return std::any_of(first, first + kVornChannels, everyTickCommand);
}

// The speed a row's own commands leave, from the one before it.
inline int speedAfter(const VornCell* row, int speed)
{
    for (std::size_t c = 0; c < kVornChannels; ++c) {
        if (isVornSpeed(row[c]))
            speed = vornSpeedOf(row[c]);
    }
    return speed;
}

// Into the row's last speed command, so that it is the one that counts, or
// else into its first free cell. False if it has none.
inline bool placeSpeed(VornCell* row, int ticks)
{
    VornCell* speed = nullptr;
    VornCell* free = nullptr;
    for (std::size_t c = 0; c < kVornChannels; ++c) {
        if (isVornSpeed(row[c]))
            speed = &row[c];
        else if (free == nullptr && holdsNoCommand(row[c]))
            free = &row[c];
    }
    VornCell* at = speed != nullptr ? speed : free;
    if (at == nullptr)
        return false;
    setVornSpeed(*at, ticks);
    return true;
}

// The same for a row that holds no speed command.
inline bool placeFreeSpeed(VornCell* row, int ticks)
{
    VornCell* free = std::find_if(row, row + kVornChannels, holdsNoCommand);
    if (free == row + kVornChannels)
        return false;
    setVornSpeed(*free, ticks);
    return true;
}

// What a Vorn row lasts, from the speed before it: its own speed commands',
// or `wanted` where a speed command fits it (placed), or what it has where
// none does (off: later rows catch up).
struct RowSpeed {
    int lasts;
    bool placed;
    bool off;
};

// `lasts` is what its own commands leave (speedAfter).
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): the speed it has and the one it should have
inline RowSpeed giveSpeed(VornCell* row, int lasts, int wanted)
{
    if (lasts == wanted)
        return {lasts, false, false};
    if (placeSpeed(row, wanted))
        return {wanted, true, false};
    return {lasts, false, true};
}

// Whether placeSpeed finds a cell in the row.
inline bool speedFits(const VornCell* row)
{
    return std::any_of(row, row + kVornChannels,
                       [](const VornCell& cell) { return isVornSpeed(cell) || holdsNoCommand(cell); });
}

// Whether it finds one in the rows that carry `first` on: they hold no speed
// command, and a free cell wherever the first holds no every-tick command.
static_assert(holdsNoCommand(kEmptyCell) && (kEveryTickCommands & (commandBit('O') | commandBit('P'))) == 0);
inline bool continuationFits(const VornCell* first)
{
    return !std::all_of(first, first + kVornChannels, everyTickCommand);
}

// What the speed commands of a kept row's first Vorn row, as the pattern
// stage made it, do to its ticks: worked out once for each stored row.
struct RowSpeeds {
    std::uint8_t own = 0;              // the speed its last speed command sets; 0: none
    bool fits = false;                 // speedFits
    bool continues = false;            // continuationFits
};

// The speed a row with these commands leaves, from the one before it (speedAfter).
constexpr int speedAfter(const RowSpeeds& speeds, int speed) { return speeds.own != 0 ? speeds.own : speed; }

// Those of a row as the pattern stage made it.
inline RowSpeeds rowSpeedsOf(const VornCell* row)
{
    return {static_cast<std::uint8_t>(speedAfter(row, 0)), speedFits(row), continuationFits(row)};
}

// A played row of more than 16 ticks becomes Vorn rows of at most 16 each,
// the longer first.
constexpr int partsOf(int ticks) { return (ticks + kMaxVornSpeed - 1) / kMaxVornSpeed; }
// A row of one part, as most are, needs no division.
constexpr int partTicks(int ticks, int parts, int part)
{
    return parts == 1 ? ticks : ticks / parts + (part < ticks % parts ? 1 : 0);
}

// Vorn row `part` of a played row whose first, as the pattern stage made it, is `first`.
inline void partRow(const VornCell* first, int part, VornCell* row)
{
    if (part != 0) {
        continueRow(first, row);
        return;
    }
    std::memcpy(row, first, sizeof(VornCell) * kVornChannels);
}

// The channel volumes as the song plays, and the samples that sample numbers
// without a note gave the channels since their last note with one (0: none).
struct PlayedVolumes {
    bool keep = true;                  // false: only counted, the rows as without them
    std::uint8_t volume[kVornChannels]{};
    std::uint8_t given[kVornChannels]{};
};

// What the cells of a stored row hold, one bit a channel, worked out once for
// each stored row however often the song plays it.
static_assert(kMaxModChannels <= 8);
struct RowNotes {
    std::uint8_t withSample = 0;       // a sample number, with a note or alone
    std::uint8_t withoutSample = 0;    // a note without a sample number
    std::uint8_t sampleAlone = 0;      // a sample number without a note
    std::uint8_t movesVolume = 0;      // an effect on the channel volume
    std::uint8_t actsEveryTick = 0;    // an effect that acts on the ticks after the row's first
};

// The cells of a row that keepVolumes looks at: every note without a sample
// number and sample number alone, and in the followed channels (KeptSong's
// `followed`) every cell that sets or moves the volume.
constexpr std::uint32_t volumeCells(const RowNotes& notes, std::uint32_t followed)
{
    return notes.withoutSample | notes.sampleAlone | ((notes.withSample | notes.movesVolume) & followed);
}

// Whether the volume cells of a row with these notes only carry the volumes
// on (followVolumes): none is a note without a sample number or a sample
// number alone, so the row stays as it is.
constexpr bool carriesVolumesOnly(const RowNotes& notes) { return (notes.withoutSample | notes.sampleAlone) == 0; }

// Follows the volumes over the cells `cells` (volumeCells) of the played row
// `p`, whose source cells are `source`, and keeps them in `row`, its first
// Vorn row, after its speed command; what no cell takes is counted in
// `played`. False if the row was left as it was.
bool keepVolumes(const ModHeader& header, std::uint32_t cells, const std::uint8_t* source, const PlayedRow& p,
                 PlayedVolumes& volumes, VornCell* row, LossReport& played);

// The channel volume after the cell, as the row's pace plays it.
inline void followCell(const ModHeader& header, PlayedVolumes& volumes, std::size_t c, const ModCell& cell,
                       const RowPace& pace)
{
    const int givenVolume = cell.sample != 0 ? sampleVolumeOf(header, cell.sample) : -1;
    volumes.volume[c] =
        static_cast<std::uint8_t>(volumeAfter(volumes.volume[c], givenVolume, cell.effect, cell.parameter, pace));
}

// The same as keepVolumes for a row that carries the volumes only
// (carriesVolumesOnly). Inline: it runs for most of the rows whose volumes
// are followed.
inline void followVolumes(const ModHeader& header, std::uint32_t cells, const std::uint8_t* source, const PlayedRow& p,
                          PlayedVolumes& volumes)
{
    const RowPace pace{p.speed, p.tempo, p.delay};
    for (std::uint32_t left = cells; left != 0; left &= left - 1) {
        const auto c = static_cast<std::size_t>(std::countr_zero(left));
        const ModCell cell = decodeModCell(source + c * kModCellSize);
        // A sample number here comes with a note: the notes after it play its sample.
        if (cell.sample != 0)
            volumes.given[c] = 0;
        followCell(header, volumes, c, cell, pace);
    }
}

} // namespace dod2izu
