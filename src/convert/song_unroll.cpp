#include "convert/song_unroll.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <iterator>
#include <numeric>

#include "convert/cell_translation.h"
#include "convert/pattern_conversion.h"

namespace dod2izu {

namespace {

constexpr int kLastTempo = 0xFF;

// What one row's cells ask of the walk.
struct RowEffects {
    bool leaves = false;               // a B or a D: the song goes on elsewhere
    int jumpPosition = -1;             // -1: no B, the next position
    int breakRow = 0;
    int loopTo = -1;                   // the row to loop back to, if any channel loops
};

struct WalkState {
    RowPace pace;
    std::uint8_t loopRow[kMaxModChannels]{};
    std::uint8_t loopCount[kMaxModChannels]{};
};

void readLoop(WalkState& walk, RowEffects& effects, int channel, int row, std::uint8_t parameter)
{
    const int x = parameter & 0x0F;
    if (x == 0) {
        walk.loopRow[channel] = static_cast<std::uint8_t>(row);
    } else if (walk.loopCount[channel] == 0) {
        walk.loopCount[channel] = static_cast<std::uint8_t>(x);
        effects.loopTo = walk.loopRow[channel];
    } else if (--walk.loopCount[channel] != 0) {
        effects.loopTo = walk.loopRow[channel];
    }
}

RowEffects readRow(WalkState& walk, const std::uint8_t* cells, std::size_t channels, int row)
{
    RowEffects effects;
    walk.pace.delay = 0;
    for (std::size_t c = 0; c < channels; ++c, cells += kModCellSize) {
        const ModCell cell = decodeModCell(cells);
        const std::uint8_t parameter = cell.parameter;
        readPace(walk.pace, cell.effect, parameter);
        switch (cell.effect) {
        case kPositionJump:
            // A jump starts its position at row 0, over a break in an earlier channel.
            effects.leaves = true;
            effects.jumpPosition = parameter;
            effects.breakRow = 0;
            break;
        case kPatternBreak: {
            // The target row is written in decimal digits; one past the pattern means its start.
            const int target = (parameter >> 4) * 10 + (parameter & 0x0F);
            effects.leaves = true;
            effects.breakRow = target < static_cast<int>(kRowsPerPattern) ? target : 0;
            break;
        }
        case kExtended:
            if (parameter >> 4 == kPatternLoop)
                readLoop(walk, effects, static_cast<int>(c), row, parameter);
            break;
        default:
            break;
        }
    }
    return effects;
}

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
std::int64_t addRow(SongTime& time, const PlayedRow& row)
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

constexpr std::uint16_t commandBit(char letter) { return static_cast<std::uint16_t>(1U << vornCommandCode(letter)); }

// The commands that act on every tick of a row: the portamentos, vibrato,
// the volume slides, tremolo and arpeggio.
constexpr std::uint16_t kEveryTickCommands = commandBit('A') | commandBit('B') | commandBit('C') | commandBit('D') |
                                             commandBit('G') | commandBit('H') | commandBit('K') | commandBit('L');

constexpr bool everyTickCommand(const VornCell& cell) { return (kEveryTickCommands & (1U << vornCommand(cell))) != 0; }

// A row that carries on a longer row: its notes are struck once, its slides go on.
void continueRow(const VornCell* first, VornCell* row)
{
    for (std::size_t c = 0; c < kVornChannels; ++c)
        row[c] = everyTickCommand(first[c]) ? encodeVornCell(kNoNote, 0, vornCommand(first[c]), vornValue(first[c]))
                                            : kEmptyCell;
}

// Whether the rows that carry a row on restart any of its commands at their tick 0.
bool restartsCommands(const VornCell* first)
{
    return std::any_of(first, first + kVornChannels, everyTickCommand);
}

// The speed a row's own commands leave, from the one before it.
int speedAfter(const VornCell* row, int speed)
{
    for (std::size_t c = 0; c < kVornChannels; ++c) {
        if (isVornSpeed(row[c]))
            speed = vornSpeedOf(row[c]);
    }
    return speed;
}

// Into the row's last speed command, so that it is the one that counts, or
// else into its first free cell. False if it has none.
bool placeSpeed(VornCell* row, int ticks)
{
    VornCell* at = nullptr;
    for (std::size_t c = 0; c < kVornChannels; ++c) {
        if (isVornSpeed(row[c]))
            at = &row[c];
    }
    for (std::size_t c = 0; c < kVornChannels && at == nullptr; ++c) {
        if (holdsNoCommand(row[c]))
            at = &row[c];
    }
    if (at == nullptr)
        return false;
    setVornSpeed(*at, ticks);
    return true;
}

// The Vorn rows of consecutive played rows of one pattern, as they will be
// written: cut into patterns of at most 64 rows.
struct Run {
    int pattern = 0;
    int firstRow = 0;
    int nextRow = 0;                   // the source row that carries the run on
    bool plain = true;                 // one Vorn row per source row, and no speed or volume written
    bool cut = false;                  // a derived pattern has been cut from it already
    int rows = 0;                      // in `cells`
    VornPattern cells{};
};

// The channel volumes as the song plays, and the samples that sample numbers
// without a note gave the channels since their last note with one (0: none).
struct PlayedVolumes {
    bool keep = true;                  // false: only counted, the rows as without them
    std::uint8_t volume[kVornChannels]{};
    std::uint8_t given[kVornChannels]{};
};

struct Layout {
    std::vector<std::uint8_t> orders;
    std::vector<VornPattern> derived;
    std::vector<std::uint8_t> derivedBreakRows;
    // The kinds counted as the song plays: the rows whose timing is off, and
    // the notes and sample numbers whose volume or sample no cell took.
    LossReport played;
    bool volumesWritten = false;       // an N command or a note's sample added
    const char* failure = nullptr;
};

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pattern and its row, as everywhere
const VornCell* keptRow(const ConversionState& state, int pattern, int row)
{
    const auto slot = static_cast<std::size_t>(state.keptSlot[pattern]);
    return &state.keptTargetPatterns[slot].cells[static_cast<std::size_t>(row) * kVornChannels];
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pattern and its row, as everywhere
const std::uint8_t* keptSourceRow(const ConversionState& state, int pattern, int row)
{
    const auto slot = static_cast<std::size_t>(state.keptSlot[pattern]);
    return state.keptCells.data() + slot * state.layout.patternSize +
           static_cast<std::size_t>(row) * state.layout.channels * kModCellSize;
}

// Whether a source row holds an effect that acts on the ticks after its first.
bool rowActsEveryTick(const std::uint8_t* cells, std::size_t channels)
{
    for (std::size_t c = 0; c < channels; ++c, cells += kModCellSize) {
        const ModCell cell = decodeModCell(cells);
        if (tickRuleOf(cell.effect, cell.parameter).everyTick)
            return true;
    }
    return false;
}

int normalBreakRow(const ConversionState& state, int pattern)
{
    return pattern < static_cast<int>(kBreakRowCount) ? state.vornHeader.breakRows[pattern] : kDefaultBreakRow;
}

void addOrder(Layout& layout, std::size_t number)
{
    layout.orders.push_back(static_cast<std::uint8_t>(number));
    if (layout.orders.size() > kVornOrderCount)
        layout.failure = "it needs more than 256 positions";
}

// The run's rows so far become an order entry of a derived pattern, written
// once however often it plays.
void addDerived(const ConversionState& state, const Run& run, Layout& layout)
{
    const auto breakRow = static_cast<std::uint8_t>(run.rows - 1);
    std::size_t index = 0;
    while (index < layout.derived.size() &&
           (layout.derivedBreakRows[index] != breakRow ||
            std::memcmp(&layout.derived[index], &run.cells, sizeof run.cells) != 0))
        ++index;
    if (index == layout.derived.size()) {
        layout.derived.push_back(run.cells);
        layout.derivedBreakRows.push_back(breakRow);
    }
    const std::size_t number = state.layout.patternCount + index;
    if (number >= kVornPatternNumbers) {
        layout.failure = "it needs more than 255 patterns";
    } else if (number >= kBreakRowCount && breakRow != kDefaultBreakRow) {
        layout.failure = "a pattern numbered 128 or more would need a break row";
    } else {
        addOrder(layout, number);
    }
}

// The pattern itself plays the run where it plays it unchanged from row 0 to
// its last row.
void closeRun(const ConversionState& state, const Run& run, Layout& layout)
{
    if (!run.cut && run.plain && run.firstRow == 0 && run.nextRow - 1 == normalBreakRow(state, run.pattern))
        addOrder(layout, static_cast<std::size_t>(run.pattern));
    else
        addDerived(state, run, layout);
}

void startRun(Run& run, const PlayedRow& p)
{
    run = {};
    run.pattern = p.pattern;
    run.firstRow = p.row;
    run.nextRow = p.row;
    clearVornPattern(run.cells);
}

void appendRow(const ConversionState& state, Run& run, const VornCell* row, Layout& layout)
{
    if (run.rows == static_cast<int>(kVornRows)) {
        addDerived(state, run, layout);
        run.cut = true;
        run.rows = 0;
        clearVornPattern(run.cells);
    }
    std::copy_n(row, kVornChannels, &run.cells.cells[static_cast<std::size_t>(run.rows) * kVornChannels]);
    ++run.rows;
}

// How a played row came out in Vorn rows.
struct PlayedParts {
    int parts;
    int ticks;                         // of all its Vorn rows together
    bool off;                          // a speed command found no free cell
};

// A row whose ticks differ from the source's moves what acts on them; the
// rows that carry a row on start its slides again.
void countPlayedRow(const ConversionState& state, const PlayedRow& p, const VornCell* first, const PlayedParts& parts,
                    Layout& layout)
{
    const LossPlace place{p.pattern, p.row, 0, 0};
    if (parts.off)
        countLoss(layout.played, Loss::rowTimingOff, place);
    // Shorter in the source than the one tick a Vorn row lasts at least: the song falls behind.
    if (p.speed * (p.delay + 1) * kVornTempo < p.tempo)
        countLoss(layout.played, Loss::rowShorterThanTick, place);
    if (parts.ticks != p.speed * (p.delay + 1) &&
        rowActsEveryTick(keptSourceRow(state, p.pattern, p.row), state.layout.channels))
        countLoss(layout.played, Loss::rowTicksAtTempo, place);
    if (parts.parts > 1 && restartsCommands(first))
        countLoss(layout.played, Loss::continuationRestart, place);
}

// A cell with a note or a sample number, in the first Vorn row of its played
// row: a note without a sample number plays the sample given alone before it,
// and gets N with the channel's volume where the Vorn note would reset it; a
// sample number alone gets N with its sample's volume. Either needs its own
// cell free, or else it is counted. False if the cell was left as it was.
bool keepCellVolume(const ConversionState& state, PlayedVolumes& volumes, std::size_t c, const ModCell& cell,
                    VornCell& at, const LossPlace& place, Layout& layout)
{
    std::uint8_t& given = volumes.given[c];
    bool changed = false;
    int wanted = -1;                   // the volume of the N command
    Loss lost = Loss::none;
    if (cell.period != 0 && cell.sample == 0) {
        std::uint8_t plays = vornNote(at) != kNoNote ? static_cast<std::uint8_t>(vornSampleIndex(at) + 1) : 0;
        if (volumes.keep && given != 0 && given != plays) {
            at = encodeVornCell(periodToNote(cell.period), static_cast<std::uint8_t>(given - 1), vornCommand(at),
                                vornValue(at));
            plays = given;
            changed = true;
        }
        if (plays == 0) {
            countLoss(layout.played, Loss::noteWithoutSample, place);
        } else if (resetsVolume(volumes.volume[c], sampleVolumeOf(state.modHeader, plays), cell.effect,
                                cell.parameter)) {
            wanted = volumes.volume[c];
            lost = Loss::volumeReset;
        }
    } else if (cell.period == 0) {
        wanted = sampleVolumeOf(state.modHeader, cell.sample);
        lost = Loss::sampleWithoutNote;
        given = cell.sample;
    } else {
        given = 0;
    }
    if (wanted >= 0 && volumes.keep && holdsNoCommand(at)) {
        setVornCommand(at, vornCommandCode('N'), convertVolume(static_cast<std::uint8_t>(wanted)));
        return true;
    }
    if (wanted >= 0)
        countLoss(layout.played, lost, place);
    return changed;
}

// ProTracker keeps a channel's volume from note to note, and a sample number
// without a note sets it and the sample of the notes after it, where a Vorn
// note starts at its sample's volume. So the volumes are followed as the song
// plays, and kept in the first Vorn row of each played row, after its speed
// command. False if the row was left as it was.
bool keepVolumes(const ConversionState& state, PlayedVolumes& volumes, const PlayedRow& p, VornCell* row,
                 Layout& layout)
{
    const std::uint8_t* source = keptSourceRow(state, p.pattern, p.row);
    const RowPace pace{p.speed, p.tempo, p.delay};
    bool changed = false;
    for (std::size_t c = 0; c < state.layout.channels; ++c, source += kModCellSize) {
        const ModCell cell = decodeModCell(source);
        if (cell.period == 0 && cell.sample == 0 && tickRuleOf(cell.effect, cell.parameter).volume == VolumeAct::none)
            continue;
        if (cell.period != 0 || cell.sample != 0) {
            const LossPlace place{p.pattern, p.row, static_cast<int>(c) + 1, 0};
            changed = keepCellVolume(state, volumes, c, cell, row[c], place, layout) || changed;
        }
        const int givenVolume = cell.sample != 0 ? sampleVolumeOf(state.modHeader, cell.sample) : -1;
        volumes.volume[c] =
            static_cast<std::uint8_t>(volumeAfter(volumes.volume[c], givenVolume, cell.effect, cell.parameter, pace));
    }
    return changed;
}

// Each played row is given the Vorn ticks that bring the song's time to the
// source's, rounded; a row of more than 16 becomes rows of at most 16 each, the
// longer first. Each Vorn row gets a speed command wherever the speed before it
// would not give it its ticks.
void layoutSong(const ConversionState& state, const std::vector<PlayedRow>& played, bool withVolumes, Layout& layout)
{
    SongTime time;
    std::int64_t vornTime = 0;         // the Vorn ticks played so far
    int vornSpeed = kStartSpeed;
    Run run;
    bool open = false;
    PlayedVolumes volumes;
    volumes.keep = withVolumes;
    for (std::size_t i = 0; i < played.size() && layout.failure == nullptr; ++i) {
        const PlayedRow& p = played[i];
        const std::int64_t due = addRow(time, p);
        const auto ticks = static_cast<int>(std::max<std::int64_t>(1, due - vornTime));
        const int parts = (ticks + kMaxVornSpeed - 1) / kMaxVornSpeed;

        if (open && (p.pattern != run.pattern || p.row != run.nextRow)) {
            closeRun(state, run, layout);
            open = false;
        }
        if (!open) {
            startRun(run, p);
            open = true;
        }
        const VornCell* first = keptRow(state, p.pattern, p.row);
        bool off = false;
        int rowTicks = 0;
        for (int part = 0; part < parts && layout.failure == nullptr; ++part) {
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
                    run.plain = false;
                } else {
                    off = true;        // it lasts the speed it has; later rows catch up
                }
            }
            if (part == 0 && keepVolumes(state, volumes, p, row, layout)) {
                run.plain = false;
                layout.volumesWritten = true;
            }
            vornSpeed = lasts;
            vornTime += lasts;
            rowTicks += lasts;
            appendRow(state, run, row, layout);
        }
        run.plain = run.plain && parts == 1;
        run.nextRow = p.row + 1;
        countPlayedRow(state, p, first, {parts, rowTicks, off}, layout);
    }
    if (open && layout.failure == nullptr)
        closeRun(state, run, layout);
}

// The kinds the walk and the timing carried out are not lost; the ones
// counted as the song plays replace those counted in file order.
void reportUnrolled(ConversionState& state, const Layout& layout)
{
    LossReport& report = state.losses;
    for (const Loss carried : {Loss::positionJump, Loss::breakTargetRow, Loss::breakAfterPattern127,
                               Loss::patternLoop, Loss::patternDelay, Loss::tempo, Loss::speedAbove16, Loss::songCut})
        report.counts[static_cast<std::size_t>(carried)] = 0;
    for (const Loss played : {Loss::rowTimingOff, Loss::rowShorterThanTick, Loss::rowTicksAtTempo,
                              Loss::continuationRestart, Loss::noteWithoutSample, Loss::volumeReset,
                              Loss::sampleWithoutNote}) {
        const auto k = static_cast<std::size_t>(played);
        report.counts[k] = layout.played.counts[k];
        report.first[k] = layout.played.first[k];
    }
}

void writeDerivedPatterns(ConversionState& state, const Layout& layout)
{
    const auto normalCount = static_cast<int>(state.layout.patternCount);
    auto total = static_cast<std::int32_t>(normalCount * static_cast<int>(kVornPatternSize));
    for (std::size_t i = 0; i < layout.derived.size(); ++i) {
        if (!writeTarget(state, &layout.derived[i], sizeof layout.derived[i]))
            return;
        total += static_cast<std::int32_t>(sizeof layout.derived[i]);
        writePatternProgress(*state.console, normalCount + static_cast<int>(i) + 1, total);
        const std::size_t number = static_cast<std::size_t>(normalCount) + i;
        if (number < kBreakRowCount)
            state.vornHeader.breakRows[number] = layout.derivedBreakRows[i];
    }
    std::memset(state.vornHeader.orders, kVornOrderEnd, sizeof state.vornHeader.orders);
    std::copy(layout.orders.begin(), layout.orders.end(), state.vornHeader.orders);
}

} // namespace

void startKeeping(ConversionState& state)
{
    std::bitset<kMaxPatterns> named;
    for (std::size_t position = 0; position < songLength(state.modHeader); ++position)
        named.set(state.modHeader.orders[position]);
    // The slots follow the file order, in which the patterns are kept.
    std::int16_t kept = 0;
    for (std::size_t pattern = 0; pattern < kMaxPatterns; ++pattern)
        state.keptSlot[pattern] = named.test(pattern) ? kept++ : std::int16_t{-1};
    const auto patterns = static_cast<std::size_t>(kept);
    state.keptCells.reserve(patterns * state.layout.patternSize);
    state.keptTargetPatterns.reserve(patterns);
}

void keepPattern(ConversionState& state, const VornPattern& made)
{
    if (state.keptSlot[state.walk.pattern] < 0)
        return;
    state.keptTargetPatterns.push_back(made);
    state.keptCells.insert(state.keptCells.end(), state.walk.sourcePattern,
                           state.walk.sourcePattern + state.layout.patternSize);
}

bool walkSong(const ConversionState& state, std::vector<PlayedRow>& played)
{
    const ModHeader& header = state.modHeader;
    const std::size_t channels = state.layout.channels;
    const auto length = static_cast<int>(songLength(header));
    // The song ends where a jump, a break or the next position leads to a
    // position and row it has played already; a loop back is not checked.
    std::bitset<kModOrderCount * kRowsPerPattern> playedAt;
    auto seen = [&](int position, int row) {
        return playedAt.test(static_cast<std::size_t>(position) * kRowsPerPattern + static_cast<std::size_t>(row));
    };
    WalkState walk;
    walk.pace = startingPace(state.layout.kind);
    int position = 0;
    int row = 0;
    for (;;) {
        if (played.size() == kMaxPlayedRows)
            return false;
        playedAt.set(static_cast<std::size_t>(position) * kRowsPerPattern + static_cast<std::size_t>(row));
        const int pattern = header.orders[position];
        const RowEffects effects = readRow(walk, keptSourceRow(state, pattern, row), channels, row);
        played.push_back({static_cast<std::uint8_t>(pattern), static_cast<std::uint8_t>(row),
                          static_cast<std::uint8_t>(walk.pace.speed), static_cast<std::uint8_t>(walk.pace.delay),
                          static_cast<std::uint8_t>(walk.pace.tempo)});

        // A loop back stays in the position and goes before any jump or break.
        if (effects.loopTo >= 0) {
            row = effects.loopTo;
            continue;
        }
        if (effects.leaves) {
            position = effects.jumpPosition >= 0 ? effects.jumpPosition : position + 1;
            row = effects.breakRow;
            if (position >= length)
                position = 0;
        } else if (++row == static_cast<int>(kRowsPerPattern)) {
            row = 0;
            if (++position >= length)
                return true;
        } else {
            continue;
        }
        if (seen(position, row))
            return true;
        std::fill(std::begin(walk.loopRow), std::end(walk.loopRow), 0);
    }
}

void unrollSong(ConversionState& state)
{
    std::vector<PlayedRow> played;
    Layout layout;
    // Pattern 255 has no Vorn number (0xFF ends the order list), so a module
    // that stores it is not unrolled, whether or not its song reaches it.
    if (state.layout.patternCount > kVornPatternNumbers)
        layout.failure = "it needs more than 255 patterns";
    else if (!walkSong(state, played))
        layout.failure = "the song plays more than 65536 rows";
    else
        layoutSong(state, played, true, layout);
    // The songs that unroll without the volumes still unroll, without them.
    if (layout.failure != nullptr && layout.volumesWritten) {
        layout = {};
        layoutSong(state, played, false, layout);
    }

    UnrollOutcome& outcome = state.losses.unroll;
    // The kept patterns are not needed past this point.
    state.keptCells = {};
    if (layout.failure != nullptr) {
        state.keptTargetPatterns = {};
        outcome = {UnrollResult::notUnrolled, 0, 0, layout.failure};
        return;
    }
    writeDerivedPatterns(state, layout);
    state.keptTargetPatterns = {};
    outcome = {UnrollResult::unrolled, static_cast<std::uint32_t>(layout.orders.size()),
               static_cast<std::uint32_t>(layout.derived.size()), nullptr};
    if (state.countLosses)
        reportUnrolled(state, layout);
}

} // namespace dod2izu
