#include "convert/song_unroll.h"

#include <algorithm>
#include <bit>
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

// Rows of a played run given the same Vorn ticks, the first after one speed
// of the Vorn row before it and each later one after another: the row that
// sets the speed it needs and those that keep it are one run.
struct TimedRun {
    PlayedRun run;
    std::uint8_t speedBefore;          // before its first row
    std::uint8_t speedWithin;          // before each of the others
    std::int32_t ticks;
};

// The speed of the Vorn row before row `k` of a timed run.
constexpr int speedBeforeRow(const TimedRun& t, int k) { return k == 0 ? t.speedBefore : t.speedWithin; }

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
    for (const PlayedRun& run : played) {
        if (run.pattern != pattern || run.row != nextRow) {
            entries += entriesOf(stretchRows);
            stretchRows = 0;
            pattern = run.pattern;
        }
        nextRow = run.row + run.rows;
        const RowSpeeds* speedsAt = &kept.speeds[storedRowOf(kept.source, run.pattern, run.row)];
        // The rows of a run share its pace.
        const PlayedRow pace = playedRowOf(run, 0);
        startRows(time, pace);
        const std::int64_t step = run.plain ? wholeStep(time) : 0;
        // The timed run of the rows so far that are alike, to which the next
        // row is added where it is alike too.
        TimedRun open{run, 0, 0, 0};
        open.run.rows = 0;
        for (int k = 0; k < run.rows; ++k) {
            const std::int64_t due = addStartedRow(time, pace);
            const auto ticks = static_cast<int>(std::max<std::int64_t>(1, due - vornTime));
            if (open.run.rows == 0 || open.ticks != ticks || (open.run.rows > 1 && open.speedWithin != vornSpeed)) {
                if (open.run.rows != 0)
                    timed.push_back(open);
                open.run.row = static_cast<std::uint8_t>(run.row + k);
                open.run.rows = 0;
                open.speedBefore = static_cast<std::uint8_t>(vornSpeed);
                open.ticks = ticks;
            }
            if (open.run.rows == 1)
                open.speedWithin = static_cast<std::uint8_t>(vornSpeed);
            ++open.run.rows;
            // The speeds giveSpeed gives its Vorn rows as the layout shapes them.
            const RowSpeeds& speeds = speedsAt[k];
            vornSpeed = speedAfter(speeds, vornSpeed);
            if (ticks <= kMaxVornSpeed) {
                if (vornSpeed != ticks && speeds.fits)
                    vornSpeed = ticks;
                vornTime += vornSpeed;
                ++stretchRows;
            } else {
                const int parts = partsOf(ticks);
                stretchRows += static_cast<std::size_t>(parts);
                for (int part = 0; part < parts; ++part) {
                    const int wanted = partTicks(ticks, parts, part);
                    if (vornSpeed != wanted && (part == 0 ? speeds.fits : speeds.continues))
                        vornSpeed = wanted;
                    vornTime += vornSpeed;
                }
            }
            // A plain row of one Vorn row that has caught up with the source's
            // time, at a pace of whole ticks a row that it lasts: each plain
            // row after it in the run lasts the same, after the same speed.
            const int rest = run.rows - k - 1;
            if (step == ticks && vornSpeed == ticks && vornTime == due && rest > 0) {
                if (open.run.rows > 1 && open.speedWithin != ticks) {
                    timed.push_back(open);
                    open.run.row = static_cast<std::uint8_t>(run.row + k + 1);
                    open.run.rows = 0;
                    open.speedBefore = static_cast<std::uint8_t>(ticks);
                }
                open.speedWithin = static_cast<std::uint8_t>(ticks);
                open.run.rows = static_cast<std::uint8_t>(open.run.rows + rest);
                addWholeRows(time, rest);
                vornTime += static_cast<std::int64_t>(ticks) * rest;
                stretchRows += static_cast<std::size_t>(rest);
                break;
            }
        }
        timed.push_back(open);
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
    std::uint64_t paces;               // the paces of its played rows in one word (pacesWord)
};

// A run of `rows` played rows of one pace added to the word of a piece's
// paces: any mix serves that spreads them over the word.
constexpr std::uint64_t foldPaces(std::uint64_t word, std::uint64_t pace, std::size_t rows)
{
    constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15U;
    return std::rotl((word ^ pace) * kMix + rows, 29);
}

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
    // The paces of a piece's played rows folded into one word, a run of alike
    // paces at a time, wherever the timed runs part them: pieces alike have
    // the same word.
    const auto pacesWord = [&](const Piece& p) {
        std::uint64_t word = 0;
        std::uint64_t pace = paceOf(p.firstRun);
        std::size_t rows = 0;
        auto row = static_cast<std::size_t>(p.firstRow);
        for (std::size_t r = p.firstRun, left = p.playedRows; left > 0; ++r, row = 0) {
            const std::size_t step = std::min(left, timed[r].run.rows - row);
            if (paceOf(r) != pace) {
                word = foldPaces(word, pace, rows);
                pace = paceOf(r);
                rows = 0;
            }
            rows += step;
            left -= step;
        }
        return foldPaces(word, pace, rows);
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
        if (dependent) {
            ++ownPatterns;
        } else {
            piece.paces = pacesWord(piece);
            alike.push_back(piece);
        }
        piece.rows = 0;
        dependent = false;
        settled = 0;
    };
    // Whether two pieces of the same start, rows and length are alike: pace
    // by pace, a run of alike paces at a time.
    const auto samePaces = [&](const Piece& a, const Piece& b) {
        std::size_t runA = a.firstRun;
        std::size_t runB = b.firstRun;
        auto rowA = static_cast<std::size_t>(a.firstRow);
        auto rowB = static_cast<std::size_t>(b.firstRow);
        for (std::size_t left = a.playedRows;;) {
            if (paceOf(runA) != paceOf(runB))
                return false;
            const std::size_t step = std::min({left, timed[runA].run.rows - rowA, timed[runB].run.rows - rowB});
            left -= step;
            if (left == 0)
                return true;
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
    // The kinds of the pieces, told apart by their start, rows, length and
    // one word of their paces: sorted by these, the pieces alike come
    // together, and each is looked at against the one before it. Two pieces
    // unlike that the word does not tell apart may come between pieces alike
    // and make a kind count twice: only more, so that such a song is laid out
    // to be refused, never refused wrongly.
    auto bound = [&] {
        const auto key = [](const Piece& piece) {
            return std::tuple(piece.start, piece.rows, piece.playedRows, piece.paces);
        };
        std::sort(alike.begin(), alike.end(), [&](const Piece& a, const Piece& b) { return key(a) < key(b); });
        std::size_t kinds = 0;
        for (std::size_t i = 0; i < alike.size(); ++i) {
            if (i == 0 || key(alike[i - 1]) != key(alike[i]) || !samePaces(alike[i - 1], alike[i]))
                ++kinds;
        }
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
                      static_cast<std::uint64_t>(part) << 8 |
                      static_cast<std::uint64_t>(speedBeforeRow(t, k));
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

// The bits of rows `at` to `at + rows` of a pattern's word, from bit 0.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a row and a count of rows, as everywhere
constexpr std::uint64_t rowBits(std::uint64_t word, int at, int rows)
{
    return word >> at & firstRowsBits(rows);
}

// What the layout carries from row to row, and the kept facts and rows of
// the pattern of its stretch, from its row 0.
struct Layout {
    const ConversionState& state;
    const KeptSong& kept;
    UnrolledSong& song;
    Stretch stretch;
    PlayedVolumes volumes;
    int vornSpeed = kStartSpeed;
    const PatternRows* facts = nullptr;
    const RowNotes* notes = nullptr;
    const RowSpeeds* speeds = nullptr;
    const VornCell* rows = nullptr;
    const std::uint8_t* cells = nullptr;   // the source cells
};

// The source cells of row `row` of the stretch's pattern.
inline const std::uint8_t* sourceRow(const Layout& layout, int row)
{
    return layout.cells + static_cast<std::size_t>(row) * layout.kept.source.channels * kModCellSize;
}

// A stretch from the first row of `run` on.
void startLayoutStretch(Layout& layout, const PlayedRun& run)
{
    const KeptSong& kept = layout.kept;
    layout.facts = &kept.rows[static_cast<std::size_t>(kept.source.slot[run.pattern])];
    const std::size_t first = storedRowOf(kept.source, run.pattern, 0);
    layout.notes = &kept.notes[first];
    layout.speeds = &kept.speeds[first];
    layout.rows = keptVornRow(kept, run.pattern, 0);
    layout.cells = songRow(kept.source, run.pattern, 0);
    startStretch(layout.stretch, playedRowOf(run, 0), layout.rows + std::size_t{run.row} * kVornChannels);
}

// Row `row` of a run, which carries the volumes only, and the plain rows
// after it in the run that do too: each becomes one Vorn row as the pattern
// stage made it, and lasts what the one before it lasts. Follows their
// volumes, and returns how many they are.
int carryRows(Layout& layout, const PlayedRun& run, int row)
{
    const int end = run.row + run.rows;
    const int rows = run.plain ? std::min(end - row, std::countr_one(layout.facts->volumesOnly >> row)) : 1;
    if (layout.kept.followed == 0)
        return rows;
    for (std::uint64_t left = rowBits(layout.facts->touchVolumes, row, rows); left != 0; left &= left - 1) {
        const int q = row + std::countr_zero(left);
        const std::uint32_t cells = volumeCells(layout.notes[q], layout.kept.followed);
        if (cells != 0)
            followVolumes(layout.state.modHeader, cells, sourceRow(layout, q), playedRowOf(run, q - run.row),
                          layout.volumes);
    }
    return rows;
}

// What `rows` rows from `row` on of a run lose, that each became one Vorn row
// of `ticks` as the pattern stage made it (carryRows): only a row shorter
// than a tick, or of other ticks than the source's, can lose anything, as
// countPlayedRow counts it.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): rows of a run, and their ticks
void countCarriedRows(Layout& layout, const PlayedRun& run, int row, int rows, int ticks)
{
    LossReport& played = layout.song.played;
    const int sourceTicks = run.speed * (run.delay + 1);
    if (sourceTicks * kVornTempo < run.tempo)
        countLosses(played, Loss::rowShorterThanTick, LossPlace{run.pattern, row, 0, 0},
                    static_cast<std::uint32_t>(rows));
    if (ticks == sourceTicks)
        return;
    // Few runs last other ticks than the source's: their rows are looked at one by one.
    for (int q = row; q < row + rows; ++q) {
        if (layout.notes[q].actsEveryTick != 0)
            countLoss(played, Loss::rowTicksAtTempo, LossPlace{run.pattern, q, 0, 0});
    }
}

// A row that carries the volumes only but needs a speed command to last its
// `ticks`: one Vorn row as the pattern stage made it, with the command where
// it fits.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): what it lasts, and what it should
void arrangeSpeedRow(Layout& layout, const PlayedRow& p, int lasts, int ticks)
{
    const VornCell* first = layout.rows + std::size_t{p.row} * kVornChannels;
    const RowNotes& notes = layout.notes[p.row];
    const RowSpeeds& speeds = layout.speeds[p.row];
    const bool fits = speeds.fits;
    if (fits) {
        VornCell* row = appendRow(layout.song, layout.stretch, first);
        // A row without a speed command of its own takes the new one in its
        // first free cell (placeSpeed's choice, without its look for one).
        if (speeds.own == 0)
            placeFreeSpeed(row, ticks);
        else
            placeSpeed(row, ticks);
        layout.vornSpeed = ticks;
    } else {
        appendKeptRow(layout.song, layout.stretch, first);
        layout.vornSpeed = lasts;
    }
    const std::uint32_t cells = volumeCells(notes, layout.kept.followed);
    if (cells != 0)
        followVolumes(layout.state.modHeader, cells, sourceRow(layout, p.row), p, layout.volumes);
    countPlayedRow(notes, p, first, {1, layout.vornSpeed, !fits}, layout.song.played);
}

// Any other row: its Vorn rows, each with a speed command where the speed
// before it would not give it its ticks, and the first with the volumes and
// samples its notes need.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): what it lasts, and what it should
void arrangeRow(Layout& layout, const PlayedRow& p, int lasts, int ticks)
{
    UnrolledSong& song = layout.song;
    const VornCell* first = layout.rows + std::size_t{p.row} * kVornChannels;
    const RowNotes& notes = layout.notes[p.row];
    const std::uint32_t cells = volumeCells(notes, layout.kept.followed);
    const int parts = partsOf(ticks);
    bool off = false;
    int rowTicks = 0;
    for (int part = 0; part < parts && song.failure == UnrollFailure::none; ++part) {
        VornCell row[kVornChannels];
        partRow(first, part, row);
        // The rows that carry a row on hold no speed command of their own.
        const RowSpeed speed = giveSpeed(row, part == 0 ? lasts : layout.vornSpeed, partTicks(ticks, parts, part));
        off = off || speed.off;
        bool changed = speed.placed;
        if (part == 0 && cells != 0 &&
            keepVolumes(layout.state.modHeader, cells, sourceRow(layout, p.row), p, layout.volumes, row, song.played)) {
            changed = true;
            song.volumesWritten = true;
        }
        layout.vornSpeed = speed.lasts;
        rowTicks += speed.lasts;
        if (changed || parts > 1)
            appendRow(song, layout.stretch, row);
        else
            appendKeptRow(song, layout.stretch, first);
    }
    countPlayedRow(notes, p, first, {parts, rowTicks, off}, song.played);
}

// The rows of a timed run.
void arrangeRun(Layout& layout, const TimedRun& timed)
{
    const PlayedRun& run = timed.run;
    const int ticks = timed.ticks;
    UnrolledSong& song = layout.song;
    // At hand, where the cells written could be taken for them.
    const RowNotes* notes = layout.notes;
    const RowSpeeds* speeds = layout.speeds;
    const VornCell* rows = layout.rows;
    const int end = run.row + run.rows;
    int row = run.row;
    while (row < end && song.failure == UnrollFailure::none) {
        const int lasts = speedAfter(speeds[row], layout.vornSpeed);
        // Most rows of most songs: one Vorn row as the pattern stage made
        // it, whose cells at most carry the volumes on. So are the plain
        // rows after it in its run, as long as theirs do: each lasts what
        // the one before it lasts.
        const bool carries = ticks <= kMaxVornSpeed && carriesVolumesOnly(notes[row]);
        if (carries && lasts == ticks) {
            layout.vornSpeed = lasts;
            const int carried = carryRows(layout, run, row);
            appendKeptRows(song, layout.stretch, rows + static_cast<std::size_t>(row) * kVornChannels, carried);
            countCarriedRows(layout, run, row, carried, ticks);
            row += carried;
        } else if (carries) {
            arrangeSpeedRow(layout, playedRowOf(run, row - run.row), lasts, ticks);
            ++row;
        } else {
            arrangeRow(layout, playedRowOf(run, row - run.row), lasts, ticks);
            ++row;
        }
    }
    layout.stretch.nextRow = row;
}

// The played rows become Vorn rows of the ticks they were given, each with a
// speed command wherever the speed before it would not give it its ticks.
// `entries`: the order entries timeSong found it needs.
void arrangeSong(const ConversionState& state, const KeptSong& kept, const std::vector<TimedRun>& timed,
                 std::size_t entries, bool withVolumes, UnrolledSong& song)
{
    Layout layout{state, kept, song, {}, {}};
    layout.volumes.keep = withVolumes;
    Stretch& stretch = layout.stretch;
    bool open = false;
    song.storedPatterns = state.layout.patternCount;
    song.newPatternRoom = std::min(entries, kVornOrderCount + 1);
    for (const TimedRun& t : timed) {
        if (song.failure != UnrollFailure::none)
            break;
        const PlayedRun& run = t.run;
        // The rows of a timed run follow each other: only its first can end a stretch.
        if (open && (run.pattern != stretch.pattern || run.row != stretch.nextRow)) {
            closeStretch(song, stretch, breakRowOf(state.vornHeader, static_cast<std::size_t>(stretch.pattern)));
            open = false;
        }
        if (!open) {
            startLayoutStretch(layout, run);
            open = true;
        }
        arrangeRun(layout, t);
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
