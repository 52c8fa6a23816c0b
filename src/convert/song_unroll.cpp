#include "convert/song_unroll.h"

#include <algorithm>
#include <cstring>

#include "convert/progress.h"
#include "convert/row_shaping.h"
#include "convert/song_arrangement.h"
#include "convert/song_clock.h"

namespace dod2izu {

namespace {

// How a played row came out in Vorn rows.
struct PlayedParts {
    int parts;
    int ticks;                         // of all its Vorn rows together
    bool off;                          // a speed command found no free cell
};

// A row whose ticks differ from the source's moves what acts on them; the
// rows that carry a row on start its slides again.
void countPlayedRow(const KeptSong& kept, const PlayedRow& p, const VornCell* first, const PlayedParts& parts,
                    LossReport& played)
{
    const LossPlace place{p.pattern, p.row, 0, 0};
    if (parts.off)
        countLoss(played, Loss::rowTimingOff, place);
    // Shorter in the source than the one tick a Vorn row lasts at least: the song falls behind.
    if (p.speed * (p.delay + 1) * kVornTempo < p.tempo)
        countLoss(played, Loss::rowShorterThanTick, place);
    if (parts.ticks != p.speed * (p.delay + 1) &&
        rowActsEveryTick(songRow(kept.source, p.pattern, p.row), kept.source.channels))
        countLoss(played, Loss::rowTicksAtTempo, place);
    if (parts.parts > 1 && restartsCommands(first))
        countLoss(played, Loss::continuationRestart, place);
}

// Each played row is given the Vorn ticks that bring the song's time to the
// source's, rounded; a row of more than 16 becomes rows of at most 16 each, the
// longer first. Each Vorn row gets a speed command wherever the speed before it
// would not give it its ticks.
void arrangeSong(const ConversionState& state, const KeptSong& kept, const std::vector<PlayedRow>& played,
                 bool withVolumes, UnrolledSong& song)
{
    SongTime time;
    std::int64_t vornTime = 0;         // the Vorn ticks played so far
    int vornSpeed = kStartSpeed;
    Stretch stretch;
    bool open = false;
    PlayedVolumes volumes;
    volumes.keep = withVolumes;
    song.storedPatterns = state.layout.patternCount;
    for (std::size_t i = 0; i < played.size() && song.failure == UnrollFailure::none; ++i) {
        const PlayedRow& p = played[i];
        const std::int64_t due = addRow(time, p);
        const auto ticks = static_cast<int>(std::max<std::int64_t>(1, due - vornTime));
        const int parts = (ticks + kMaxVornSpeed - 1) / kMaxVornSpeed;

        if (open && (p.pattern != stretch.pattern || p.row != stretch.nextRow)) {
            closeStretch(song, stretch, breakRowOf(state.vornHeader, static_cast<std::size_t>(stretch.pattern)));
            open = false;
        }
        if (!open) {
            startStretch(stretch, p);
            open = true;
        }
        const VornCell* first = keptVornRow(kept, p.pattern, p.row);
        bool off = false;
        int rowTicks = 0;
        for (int part = 0; part < parts && song.failure == UnrollFailure::none; ++part) {
            VornCell row[kVornChannels];
            if (part == 0)
                std::copy_n(first, kVornChannels, row);
            else
                continueRow(first, row);
            const int wanted = ticks / parts + (part < ticks % parts ? 1 : 0);
            int lasts = speedAfter(row, vornSpeed);
            if (lasts != wanted) {
                if (placeSpeed(row, wanted)) {
                    lasts = wanted;
                    stretch.plain = false;
                } else {
                    off = true;        // it lasts the speed it has; later rows catch up
                }
            }
            if (part == 0 && keepVolumes(state.modHeader, kept.source.channels, songRow(kept.source, p.pattern, p.row),
                                         p, volumes, row, song.played)) {
                stretch.plain = false;
                song.volumesWritten = true;
            }
            vornSpeed = lasts;
            vornTime += lasts;
            rowTicks += lasts;
            appendRow(song, stretch, row);
        }
        stretch.plain = stretch.plain && parts == 1;
        stretch.nextRow = p.row + 1;
        countPlayedRow(kept, p, first, {parts, rowTicks, off}, song.played);
    }
    if (open && song.failure == UnrollFailure::none)
        closeStretch(song, stretch, breakRowOf(state.vornHeader, static_cast<std::size_t>(stretch.pattern)));
}

void writeDerivedPatterns(ConversionState& state, const UnrolledSong& song)
{
    const auto normalCount = static_cast<int>(state.layout.patternCount);
    auto total = static_cast<std::int32_t>(normalCount * static_cast<int>(kVornPatternSize));
    for (std::size_t i = 0; i < song.derived.size(); ++i) {
        if (!writeSink(state, &song.derived[i], sizeof song.derived[i]))
            return;
        total += static_cast<std::int32_t>(sizeof song.derived[i]);
        writePatternProgress(*state.console, normalCount + static_cast<int>(i) + 1, total);
        const std::size_t number = static_cast<std::size_t>(normalCount) + i;
        if (hasBreakRow(number))
            state.vornHeader.breakRows[number] = song.derivedBreakRows[i];
    }
    std::memset(state.vornHeader.orders, kVornOrderEnd, sizeof state.vornHeader.orders);
    std::copy(song.orders.begin(), song.orders.end(), state.vornHeader.orders);
}

} // namespace

void unrollSong(ConversionState& state, KeptSong& kept)
{
    std::vector<PlayedRow> played;
    UnrolledSong song;
    // Pattern 255 has no Vorn number (0xFF ends the order list), so a module
    // that stores it is not unrolled, whether or not its song reaches it.
    if (!numbersPatterns(state.layout.patternCount))
        song.failure = UnrollFailure::tooManyPatterns;
    else if (!walkSong(state.modHeader, state.layout.kind, kept.source, played))
        song.failure = UnrollFailure::tooManyRows;
    else
        arrangeSong(state, kept, played, true, song);
    // The songs that unroll without the volumes still unroll, without them.
    if (song.failure != UnrollFailure::none && song.volumesWritten) {
        song = {};
        arrangeSong(state, kept, played, false, song);
    }

    UnrollOutcome& outcome = state.losses.unroll;
    // The kept patterns are not needed past this point.
    kept = {};
    if (song.failure != UnrollFailure::none) {
        outcome = {UnrollResult::notUnrolled, 0, 0, unrollFailureText(song.failure)};
        return;
    }
    writeDerivedPatterns(state, song);
    outcome = {UnrollResult::unrolled, static_cast<std::uint32_t>(song.orders.size()),
               static_cast<std::uint32_t>(song.derived.size()), nullptr};
    if (state.countLosses)
        reportUnrolled(state.losses, song.played);
}

} // namespace dod2izu
