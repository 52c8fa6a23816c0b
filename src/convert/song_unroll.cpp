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

// Rows of a played run given the same Vorn ticks, each after the same speed
// of the Vorn row before it.
struct TimedRun {
    PlayedRun run;
    std::uint8_t speedBefore;
    std::int32_t ticks;
};

// The order entries of a stretch of `vornRows` rows: one for each 64 or part of them.
constexpr std::size_t entriesOf(std::size_t vornRows) { return (vornRows + kVornRows - 1) / kVornRows; }

// Each played row is given the Vorn ticks that bring the song's time to the
// source's, rounded, after what the rows before it lasted: a Vorn row with no
// cell free for its speed command lasts the speed it has. Returns the order
// entries the song needs, which its speed commands and volumes leave as they
// are.
std::size_t timeSong(const KeptSong& kept, const std::vector<PlayedRun>& played, std::vector<TimedRun>& timed)
{
    SongTime time;
    std::int64_t vornTime = 0;         // the Vorn ticks played so far
    int vornSpeed = kStartSpeed;
    std::size_t entries = 0;
    std::size_t stretchRows = 0;
    int pattern = -1;
    int nextRow = -1;
    // A timed run for each played row at most: room for them all at once,
    // where a growing vector would leave each copy it outgrew behind.
    std::size_t playedRows = 0;
    for (const PlayedRun& run : played)
        playedRows += run.rows;
    timed.reserve(playedRows);
    // Rows k on of `run`: they carry on the timed run before them where they
    // are alike and it is of the same run.
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): rows of a run, and their ticks and speed
    const auto record = [&](const PlayedRun& run, int k, int rows, int ticks, int speedBefore) {
        if (k != 0 && timed.back().ticks == ticks && timed.back().speedBefore == speedBefore) {
            timed.back().run.rows = static_cast<std::uint8_t>(timed.back().run.rows + rows);
            return;
        }
        PlayedRun part = run;
        part.row = static_cast<std::uint8_t>(run.row + k);
        part.rows = static_cast<std::uint8_t>(rows);
        timed.push_back({part, static_cast<std::uint8_t>(speedBefore), ticks});
    };
    for (const PlayedRun& run : played) {
        if (run.pattern != pattern || run.row != nextRow) {
            entries += entriesOf(stretchRows);
            stretchRows = 0;
            pattern = run.pattern;
        }
        nextRow = run.row + run.rows;
        const RowSpeeds* speedsAt = &kept.speeds[storedRowOf(kept.source, run.pattern, run.row)];
        for (int k = 0; k < run.rows; ++k) {
            const std::int64_t due = addRow(time, playedRowOf(run, k));
            const auto ticks = static_cast<int>(std::max<std::int64_t>(1, due - vornTime));
            const int speedBefore = vornSpeed;
            const int parts = partsOf(ticks);
            stretchRows += static_cast<std::size_t>(parts);
            // The speeds giveSpeed gives its Vorn rows as the layout shapes them.
            const RowSpeeds& speeds = speedsAt[k];
            for (int part = 0; part < parts; ++part) {
                const int wanted = partTicks(ticks, parts, part);
                if (part == 0)
                    vornSpeed = speedAfter(speeds, vornSpeed);
                if (vornSpeed != wanted && (part == 0 ? speeds.fits : speeds.continues))
                    vornSpeed = wanted;
                vornTime += vornSpeed;
            }
            record(run, k, 1, ticks, speedBefore);
            // A plain row of one Vorn row that has caught up with the source's
            // time, at a pace of whole ticks a row that it lasts: each plain
            // row after it in the run lasts the same, after the same speed.
            const int rest = run.rows - k - 1;
            if (rest > 0 && run.plain && vornSpeed == ticks && vornTime == due && wholeStep(time) == ticks) {
                record(run, k + 1, rest, ticks, ticks);
                addWholeRows(time, rest);
                vornTime += static_cast<std::int64_t>(ticks) * rest;
                stretchRows += static_cast<std::size_t>(rest);
                break;
            }
        }
    }
    return entries + entriesOf(stretchRows);
}

// A piece of up to 64 Vorn rows by where it lies among the played rows: from
// row `firstRow` of the timed run `firstRun` on, `playedRows` played rows and
// `rows` Vorn rows in all; `start` holds the pattern, the row and the Vorn row
// of the first that it starts at, and the speed before it. Two pieces are
// alike where these and the paces (ticks, speed, delay and tempo) of their
// played rows are.
struct Piece {
    std::uint64_t start;
    std::size_t firstRun;
    int firstRow;
    std::size_t playedRows;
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
bool refusedForPositions(const ConversionState& state, const KeptSong& kept, const std::vector<TimedRun>& timed)
{
    const auto paceOf = [&](std::size_t r) {
        const TimedRun& t = timed[r];
        return static_cast<std::uint64_t>(t.ticks) << 24 | std::uint64_t{t.run.speed} << 16 |
               std::uint64_t{t.run.delay} << 8 | t.run.tempo;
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
    // differ, a run of alike paces at a time: any order that keeps the
    // pieces alike together serves to count them.
    const auto compare = [&](const Piece& a, const Piece& b) {
        const auto key = [](const Piece& piece) { return std::tuple(piece.start, piece.rows, piece.playedRows); };
        if (const auto order = key(a) <=> key(b); std::is_neq(order))
            return order;
        std::size_t runA = a.firstRun;
        std::size_t runB = b.firstRun;
        auto rowA = static_cast<std::size_t>(a.firstRow);
        auto rowB = static_cast<std::size_t>(b.firstRow);
        for (std::size_t left = a.playedRows;;) {
            if (const auto order = paceOf(runA) <=> paceOf(runB); std::is_neq(order))
                return order;
            const std::size_t step = std::min({left, timed[runA].run.rows - rowA, timed[runB].run.rows - rowB});
            left -= step;
            if (left == 0)
                return std::strong_ordering::equal;
            rowA += step;
            rowB += step;
            if (rowA == timed[runA].run.rows) {
                ++runA;
                rowA = 0;
            }
            if (rowB == timed[runB].run.rows) {
                ++runB;
                rowB = 0;
            }
        }
    };
    auto bound = [&] {
        std::sort(alike.begin(), alike.end(), [&](const Piece& a, const Piece& b) { return std::is_lt(compare(a, b)); });
        const auto same = [&](const Piece& a, const Piece& b) { return std::is_eq(compare(a, b)); };
        const auto kinds = static_cast<std::size_t>(std::unique(alike.begin(), alike.end(), same) - alike.begin());
        return state.layout.patternCount + kinds + ownPatterns <= kBreakRowCount;
    };
    // Before each Vorn row: a full piece closes. True once the entries are past 256.
    const auto pastEntries = [&] {
        if (piece.rows == kVornRows)
            closePiece();
        return entries > kVornOrderCount;
    };
    // NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a timed run, its row and the row's Vorn row
    const auto openPiece = [&](std::size_t r, int k, int part) {
        const TimedRun& t = timed[r];
        piece.start = std::uint64_t{t.run.pattern} << 40 | static_cast<std::uint64_t>(t.run.row + k) << 32 |
                      static_cast<std::uint64_t>(part) << 8 | t.speedBefore;
        piece.firstRun = r;
        piece.firstRow = k;
        piece.playedRows = 0;
    };
    const auto noteRow = [&](const RowNotes& notes) {
        dependent = dependent || (notes.withoutSample & ~settled) != 0;
        settled |= notes.withSample;
    };
    int pattern = -1;
    int nextRow = -1;
    for (std::size_t r = 0; r < timed.size(); ++r) {
        const TimedRun& t = timed[r];
        const int rows = t.run.rows;
        const int parts = partsOf(t.ticks);
        const RowNotes* notesAt = &kept.notes[storedRowOf(kept.source, t.run.pattern, t.run.row)];
        // The rows of a run follow each other: only its first can break a piece.
        if (t.run.pattern != pattern || t.run.row != nextRow)
            closePiece();
        pattern = t.run.pattern;
        nextRow = t.run.row + rows;
        // Rows of one Vorn row each, as many at once as the piece has room for.
        for (int k = 0; parts == 1 && k < rows;) {
            if (pastEntries())
                return bound();
            if (piece.rows == 0)
                openPiece(r, k, 0);
            const auto taken = static_cast<int>(std::min<std::size_t>(rows - k, kVornRows - piece.rows));
            piece.rows += static_cast<std::size_t>(taken);
            piece.playedRows += static_cast<std::size_t>(taken);
            for (const int end = k + taken; k < end; ++k)
                noteRow(notesAt[k]);
        }
        for (int k = 0; parts > 1 && k < rows; ++k) {
            for (int part = 0; part < parts; ++part) {
                if (pastEntries())
                    return bound();
                if (piece.rows == 0)
                    openPiece(r, k, part);
                // A piece counts the played rows it reaches: its first, and each one it starts.
                if (part == 0 || piece.playedRows == 0)
                    ++piece.playedRows;
                ++piece.rows;
                if (part == 0)
                    noteRow(notesAt[k]);
            }
        }
    }
    closePiece();
    return entries > kVornOrderCount && bound();
}

// Row k of a run, which carries the volumes only, and the plain rows after it
// in the run that do too: each becomes one Vorn row as the pattern stage made
// it, and lasts what the one before it lasts. Follows their volumes, and
// returns how many they are.
int carryRows(const ConversionState& state, const KeptSong& kept, const PlayedRun& run, int k, const RowNotes* notesAt,
              std::uint32_t followed, PlayedVolumes& volumes)
{
    int rows = 0;
    do {
        const std::uint32_t cells = volumeCells(notesAt[k + rows], followed);
        if (cells != 0)
            followVolumes(state.modHeader, cells, songRow(kept.source, run.pattern, run.row + k + rows),
                          playedRowOf(run, k + rows), volumes);
        ++rows;
    } while (run.plain && k + rows < run.rows && carriesVolumesOnly(notesAt[k + rows]));
    return rows;
}

// What rows k on of a run lose, `rows` of them that each became one Vorn row
// of `ticks` as the pattern stage made it (carryRows): only a row shorter
// than a tick, or of other ticks than the source's, can lose anything.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): rows of a run, and their ticks
void countCarriedRows(const RowNotes* notesAt, const PlayedRun& run, int k, int rows, int ticks, const VornCell* first,
                    LossReport& played)
{
    const int sourceTicks = run.speed * (run.delay + 1);
    if (sourceTicks * kVornTempo >= run.tempo && ticks == sourceTicks)
        return;
    for (int q = 0; q < rows; ++q)
        countPlayedRow(notesAt[k + q], playedRowOf(run, k + q), first + static_cast<std::size_t>(q) * kVornChannels,
                       {1, ticks, false}, played);
}

// The played rows become Vorn rows of the ticks they were given, each with a
// speed command wherever the speed before it would not give it its ticks.
// `entries`: the order entries timeSong found it needs.
void arrangeSong(const ConversionState& state, const KeptSong& kept, const std::vector<TimedRun>& timed,
                 std::size_t entries, bool withVolumes, UnrolledSong& song)
{
    const std::uint32_t followed = kept.followed;
    int vornSpeed = kStartSpeed;
    Stretch stretch;
    bool open = false;
    PlayedVolumes volumes;
    volumes.keep = withVolumes;
    song.storedPatterns = state.layout.patternCount;
    song.newPatternRoom = std::min(entries, kVornOrderCount + 1);
    for (std::size_t r = 0; r < timed.size() && song.failure == UnrollFailure::none; ++r) {
        const PlayedRun& run = timed[r].run;
        const int ticks = timed[r].ticks;
        const int parts = partsOf(ticks);
        const std::size_t stored = storedRowOf(kept.source, run.pattern, run.row);
        const RowNotes* notesAt = &kept.notes[stored];
        const RowSpeeds* speedsAt = &kept.speeds[stored];
        const VornCell* keptRows = keptVornRow(kept, run.pattern, run.row);
        for (int k = 0; k < run.rows && song.failure == UnrollFailure::none; ++k) {
            const PlayedRow p = playedRowOf(run, k);
            const VornCell* first = keptRows + static_cast<std::size_t>(k) * kVornChannels;
            if (open && (p.pattern != stretch.pattern || p.row != stretch.nextRow)) {
                closeStretch(song, stretch, breakRowOf(state.vornHeader, static_cast<std::size_t>(stretch.pattern)));
                open = false;
            }
            if (!open) {
                startStretch(stretch, p, first);
                open = true;
            }
            const RowNotes& notes = notesAt[k];
            const int lasts = speedAfter(speedsAt[k], vornSpeed);
            const std::uint32_t cells = volumeCells(notes, followed);
            // Most rows of most songs: one Vorn row as the pattern stage made
            // it, whose cells at most carry the volumes on. So are the plain
            // rows after it in its run, as long as theirs do: each lasts what
            // the one before it lasts.
            if (parts == 1 && lasts == ticks && carriesVolumesOnly(notes)) {
                vornSpeed = lasts;
                const int rows = carryRows(state, kept, run, k, notesAt, followed, volumes);
                appendKeptRows(song, stretch, first, rows);
                countCarriedRows(notesAt, run, k, rows, ticks, first, song.played);
                k += rows - 1;
                stretch.nextRow = run.row + k + 1;
                continue;
            }
            stretch.nextRow = p.row + 1;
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
    std::vector<PlayedRun> played;
    std::vector<TimedRun> timed;
    UnrolledSong song;
    std::size_t entries = 0;
    // Pattern 255 has no Vorn number (0xFF ends the order list), so a module
    // that stores it is not unrolled, whether or not its song reaches it.
    if (!numbersPatterns(state.layout.patternCount)) {
        song.failure = UnrollFailure::tooManyPatterns;
    } else if (!walkSong(state.modHeader, state.layout.kind, kept.source, kept.plainRows, played)) {
        song.failure = UnrollFailure::tooManyRows;
    } else {
        entries = timeSong(kept, played, timed);
        if (entries > kVornOrderCount && refusedForPositions(state, kept, timed))
            song.failure = UnrollFailure::tooManyPositions;
        else
            arrangeSong(state, kept, timed, entries, true, song);
    }
    // The songs that unroll without the volumes still unroll, without them.
    if (song.failure != UnrollFailure::none && song.volumesWritten) {
        song = {};
        arrangeSong(state, kept, timed, entries, false, song);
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
