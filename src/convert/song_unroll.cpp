#include "convert/song_unroll.h"

#include <algorithm>
#include <compare>
#include <cstring>
#include <tuple>

#include "convert/progress.h"
#include "convert/row_shaping.h"
#include "convert/sample_conversion.h"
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
void countPlayedRow(const RowNotes& notes, const PlayedRow& p, const VornCell* first, const PlayedParts& parts,
                    LossReport& played)
{
    auto count = [&](Loss kind) { countLoss(played, kind, LossPlace{p.pattern, p.row, 0, 0}); };
    if (parts.off)
        count(Loss::rowTimingOff);
    // Shorter in the source than the one tick a Vorn row lasts at least: the song falls behind.
    if (p.speed * (p.delay + 1) * kVornTempo < p.tempo)
        count(Loss::rowShorterThanTick);
    if (parts.ticks != p.speed * (p.delay + 1) && notes.actsEveryTick != 0)
        count(Loss::rowTicksAtTempo);
    if (parts.parts > 1 && restartsCommands(first))
        count(Loss::continuationRestart);
}

// The Vorn ticks a played row is given, and the speed the Vorn row before it
// leaves.
struct RowTiming {
    std::int32_t ticks;
    std::uint8_t speedBefore;
};

// The order entries of a stretch of `vornRows` rows: one for each 64 or part of them.
constexpr std::size_t entriesOf(std::size_t vornRows) { return (vornRows + kVornRows - 1) / kVornRows; }

// Each played row is given the Vorn ticks that bring the song's time to the
// source's, rounded, after what the rows before it lasted: a Vorn row with no
// cell free for its speed command lasts the speed it has. Returns the order
// entries the song needs, which its speed commands and volumes leave as they
// are.
std::size_t timeSong(const KeptSong& kept, const std::vector<PlayedRow>& played,
                     const std::vector<RowSpeeds>& rowSpeeds, std::vector<RowTiming>& timing)
{
    SongTime time;
    std::int64_t vornTime = 0;         // the Vorn ticks played so far
    int vornSpeed = kStartSpeed;
    std::size_t entries = 0;
    std::size_t stretchRows = 0;
    int pattern = -1;
    int nextRow = -1;
    timing.resize(played.size());
    for (std::size_t i = 0; i < played.size(); ++i) {
        const PlayedRow& p = played[i];
        const std::int64_t due = addRow(time, p);
        const auto ticks = static_cast<int>(std::max<std::int64_t>(1, due - vornTime));
        timing[i] = {ticks, static_cast<std::uint8_t>(vornSpeed)};
        const int parts = partsOf(ticks);
        if (p.pattern != pattern || p.row != nextRow) {
            entries += entriesOf(stretchRows);
            stretchRows = 0;
            pattern = p.pattern;
        }
        nextRow = p.row + 1;
        stretchRows += static_cast<std::size_t>(parts);
        // The speeds giveSpeed gives its Vorn rows as the layout shapes them.
        const RowSpeeds& speeds = rowSpeeds[storedRowOf(kept.source, p.pattern, p.row)];
        for (int part = 0; part < parts; ++part) {
            const int wanted = partTicks(ticks, parts, part);
            if (part == 0)
                vornSpeed = speedAfter(speeds, vornSpeed);
            if (vornSpeed != wanted && (part == 0 ? speeds.fits : speeds.continues))
                vornSpeed = wanted;
            vornTime += vornSpeed;
        }
    }
    return entries + entriesOf(stretchRows);
}

// A piece of up to 64 Vorn rows by where it lies among the played rows: from
// `first` to `last`, `rows` Vorn rows in all; `start` holds the pattern, the
// row and the Vorn row of the first that it starts at, and the speed before
// it. Two pieces are alike where these and the paces (ticks, speed, delay and
// tempo) of their played rows are.
struct Piece {
    std::uint64_t start;
    std::size_t first;
    std::size_t last;
    std::size_t rows;
};

// The order entries of a song that needs more than 256, up to the first one
// past them, as pieces of up to 64 Vorn rows: which rows of which pattern,
// from which of a played row's Vorn rows, at which speed before and with which
// ticks and pace. Two pieces alike are the same pattern, in the layout with the
// volumes and without them, unless a note without a sample number plays before
// its channel's first sample number in the piece: its cell then takes the
// channel's volume and sample from the rows before. Counting each of those as
// a pattern of its own, the count is the most new patterns the layout can make
// before it is refused for its positions; at most 128 less the stored ones, the
// new ones all have numbers with a last row of their own, and no other reason
// can come first.
bool refusedForPositions(const ConversionState& state, const KeptSong& kept, const std::vector<PlayedRow>& played,
                         const std::vector<RowTiming>& timing, const std::vector<RowNotes>& rowNotes)
{
    const auto paceOf = [&](std::size_t i) {
        const PlayedRow& p = played[i];
        return static_cast<std::uint64_t>(timing[i].ticks) << 24 | std::uint64_t{p.speed} << 16 |
               std::uint64_t{p.delay} << 8 | p.tempo;
    };
    std::vector<Piece> alike;
    alike.reserve(kVornOrderCount + 1);
    std::size_t ownPatterns = 0;
    std::size_t entries = 0;
    Piece piece{};
    bool dependent = false;
    std::uint32_t settled = 0;         // the channels whose sample number the piece has played
    auto closePiece = [&] {
        if (piece.rows == 0)
            return;
        ++entries;
        if (dependent)
            ++ownPatterns;
        else
            alike.push_back(piece);
        piece.rows = 0;
        dependent = false;
        settled = 0;
    };
    // By start, rows and length, then by the first pace in which they
    // differ: any order that keeps the pieces alike together serves to count
    // them.
    const auto compare = [&](const Piece& a, const Piece& b) {
        const auto key = [](const Piece& piece) { return std::tuple(piece.start, piece.rows, piece.last - piece.first); };
        if (const auto order = key(a) <=> key(b); std::is_neq(order))
            return order;
        std::size_t k = 0;
        while (k < a.last - a.first && paceOf(a.first + k) == paceOf(b.first + k))
            ++k;
        return paceOf(a.first + k) <=> paceOf(b.first + k);
    };
    auto bound = [&] {
        std::sort(alike.begin(), alike.end(), [&](const Piece& a, const Piece& b) { return std::is_lt(compare(a, b)); });
        const auto same = [&](const Piece& a, const Piece& b) { return std::is_eq(compare(a, b)); };
        const auto kinds = static_cast<std::size_t>(std::unique(alike.begin(), alike.end(), same) - alike.begin());
        return state.layout.patternCount + kinds + ownPatterns <= kBreakRowCount;
    };
    int pattern = -1;
    int nextRow = -1;
    for (std::size_t i = 0; i < played.size(); ++i) {
        const PlayedRow& p = played[i];
        if (p.pattern != pattern || p.row != nextRow)
            closePiece();
        pattern = p.pattern;
        nextRow = p.row + 1;
        const int parts = partsOf(timing[i].ticks);
        for (int part = 0; part < parts; ++part) {
            if (piece.rows == kVornRows)
                closePiece();
            if (entries > kVornOrderCount)
                return bound();
            if (piece.rows == 0) {
                piece.start = std::uint64_t{p.pattern} << 40 | std::uint64_t{p.row} << 32 |
                              static_cast<std::uint64_t>(part) << 8 | timing[i].speedBefore;
                piece.first = i;
            }
            piece.last = i;
            ++piece.rows;
            if (part != 0)
                continue;
            const RowNotes& notes = rowNotes[storedRowOf(kept.source, p.pattern, p.row)];
            dependent = dependent || (notes.withoutSample & ~settled) != 0;
            settled |= notes.withSample;
        }
    }
    closePiece();
    return entries > kVornOrderCount && bound();
}

// The played rows become Vorn rows of the ticks they were given, each with a
// speed command wherever the speed before it would not give it its ticks.
// `entries`: the order entries timeSong found it needs.
void arrangeSong(const ConversionState& state, const KeptSong& kept, const std::vector<PlayedRow>& played,
                 const std::vector<RowTiming>& timing, const std::vector<RowNotes>& rowNotes,
                 const std::vector<RowSpeeds>& rowSpeeds, std::size_t entries, bool withVolumes, UnrolledSong& song)
{
    const std::uint32_t followed = followedChannels(rowNotes);
    // Read through pointers of their own: the counts written as the song goes
    // could otherwise be the vectors' own, to be read again at every row.
    const PlayedRow* playedRows = played.data();
    const RowTiming* rowTiming = timing.data();
    const RowNotes* notesAt = rowNotes.data();
    const RowSpeeds* speedsAt = rowSpeeds.data();
    const std::size_t rows = played.size();
    int vornSpeed = kStartSpeed;
    Stretch stretch;
    bool open = false;
    PlayedVolumes volumes;
    volumes.keep = withVolumes;
    song.storedPatterns = state.layout.patternCount;
    song.newPatternRoom = std::min(entries, kVornOrderCount + 1);
    for (std::size_t i = 0; i < rows && song.failure == UnrollFailure::none; ++i) {
        const PlayedRow p = playedRows[i];
        const int ticks = rowTiming[i].ticks;
        const int parts = partsOf(ticks);
        const VornCell* first = keptVornRow(kept, p.pattern, p.row);
        if (open && (p.pattern != stretch.pattern || p.row != stretch.nextRow)) {
            closeStretch(song, stretch, breakRowOf(state.vornHeader, static_cast<std::size_t>(stretch.pattern)));
            open = false;
        }
        if (!open) {
            startStretch(stretch, p, first);
            open = true;
        }
        const std::size_t stored = storedRowOf(kept.source, p.pattern, p.row);
        const RowNotes& notes = notesAt[stored];
        const int lasts = speedAfter(speedsAt[stored], vornSpeed);
        const std::uint32_t cells = volumeCells(notes, followed);
        stretch.nextRow = p.row + 1;
        // Most rows of most songs: one Vorn row as the pattern stage made it.
        if (parts == 1 && lasts == ticks && cells == 0) {
            vornSpeed = lasts;
            appendKeptRow(song, stretch, first);
            countPlayedRow(notes, p, first, {parts, lasts, false}, song.played);
            continue;
        }
        bool off = false;
        int rowTicks = 0;
        for (int part = 0; part < parts && song.failure == UnrollFailure::none; ++part) {
            VornCell row[kVornChannels];
            partRow(first, part, row);
            // The rows that carry a row on hold no speed command of their own.
            const RowSpeed speed = giveSpeed(row, part == 0 ? lasts : vornSpeed, partTicks(ticks, parts, part));
            off = off || speed.off;
            bool changed = speed.placed;
            if (part == 0 && cells != 0 &&
                keepVolumes(state.modHeader, cells, songRow(kept.source, p.pattern, p.row), p, volumes, row,
                            song.played)) {
                changed = true;
                song.volumesWritten = true;
            }
            vornSpeed = speed.lasts;
            rowTicks += speed.lasts;
            if (changed || parts > 1)
                appendRow(song, stretch, row);
            else
                appendKeptRow(song, stretch, first);
        }
        countPlayedRow(notes, p, first, {parts, rowTicks, off}, song.played);
    }
    if (open && song.failure == UnrollFailure::none)
        closeStretch(song, stretch, breakRowOf(state.vornHeader, static_cast<std::size_t>(stretch.pattern)));
}

void writeDerivedPatterns(ConversionState& state, const UnrolledSong& song)
{
    const auto normalCount = static_cast<int>(state.layout.patternCount);
    reserveTarget(state, state.sink->length + song.derived.size() * kVornPatternSize);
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
    std::vector<RowTiming> timing;
    UnrolledSong song;
    const std::vector<RowNotes>& rowNotes = kept.notes;
    const std::vector<RowSpeeds>& rowSpeeds = kept.speeds;
    std::size_t entries = 0;
    // Pattern 255 has no Vorn number (0xFF ends the order list), so a module
    // that stores it is not unrolled, whether or not its song reaches it.
    if (!numbersPatterns(state.layout.patternCount)) {
        song.failure = UnrollFailure::tooManyPatterns;
    } else if (!walkSong(state.modHeader, state.layout.kind, kept.source, kept.plainRows, played)) {
        song.failure = UnrollFailure::tooManyRows;
    } else {
        entries = timeSong(kept, played, rowSpeeds, timing);
        if (entries > kVornOrderCount &&
            refusedForPositions(state, kept, played, timing, rowNotes))
            song.failure = UnrollFailure::tooManyPositions;
        else
            arrangeSong(state, kept, played, timing, rowNotes, rowSpeeds, entries, true, song);
    }
    // The songs that unroll without the volumes still unroll, without them.
    if (song.failure != UnrollFailure::none && song.volumesWritten) {
        song = {};
        arrangeSong(state, kept, played, timing, rowNotes, rowSpeeds, entries, false, song);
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
