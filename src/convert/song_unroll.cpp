#include "convert/song_unroll.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <iterator>

#include "convert/pattern_conversion.h"

namespace dod2izu {

namespace {

constexpr int kStartSpeed = 6;
constexpr int kMaxVornSpeed = 16;
constexpr std::size_t kMaxPatternNumbers = 255;   // 0xFF ends the order list
constexpr std::uint8_t kCommandO = 'O' - 'A';
constexpr std::uint8_t kCommandP = 'P' - 'A';

// What one row's cells ask of the walk.
struct RowEffects {
    bool jump = false;
    bool breaks = false;
    int jumpPosition = 0;
    int breakRow = 0;
    int loopTo = -1;                   // the row to loop back to, if any channel loops
    int delay = 0;
    int delayChannel = 0;
};

struct WalkState {
    int speed = kStartSpeed;
    std::uint8_t loopRow[kMaxModChannels]{};
    std::uint8_t loopCount[kMaxModChannels]{};
};

void readExtended(WalkState& walk, RowEffects& effects, int channel, int row, std::uint8_t parameter)
{
    const int x = parameter & 0x0F;
    switch (parameter >> 4) {
    case 0x6:
        if (x == 0) {
            walk.loopRow[channel] = static_cast<std::uint8_t>(row);
        } else if (walk.loopCount[channel] == 0) {
            walk.loopCount[channel] = static_cast<std::uint8_t>(x);
            effects.loopTo = walk.loopRow[channel];
        } else if (--walk.loopCount[channel] != 0) {
            effects.loopTo = walk.loopRow[channel];
        }
        break;
    case 0xE:
        // Only the first delay of a row counts.
        if (x > 0 && effects.delay == 0) {
            effects.delay = x;
            effects.delayChannel = channel;
        }
        break;
    default:
        break;
    }
}

RowEffects readRow(WalkState& walk, const std::uint8_t* cells, std::size_t channels, int row)
{
    RowEffects effects;
    for (std::size_t c = 0; c < channels; ++c, cells += kModCellSize) {
        const ModCell cell = decodeModCell(cells);
        switch (cell.effect) {
        case 0xB:
            effects.jump = true;
            effects.jumpPosition = cell.parameter;
            break;
        case 0xD: {
            // The target row is written in decimal digits; one past the pattern means its start.
            const int target = (cell.parameter >> 4) * 10 + (cell.parameter & 0x0F);
            effects.breaks = true;
            effects.breakRow = target < static_cast<int>(kRowsPerPattern) ? target : 0;
            break;
        }
        case 0xE:
            readExtended(walk, effects, static_cast<int>(c), row, cell.parameter);
            break;
        case 0xF:
            // A tempo (20 and up) and the stop (00) leave the speed as it is.
            if (cell.parameter >= 1 && cell.parameter < 0x20)
                walk.speed = cell.parameter;
            break;
        default:
            break;
        }
    }
    return effects;
}

bool isSpeed(const VornCell& cell) { return (cell.bytes[1] & 0x0F) == kCommandO && cell.bytes[2] >= 0xF0; }

bool isEmptyCommand(const VornCell& cell) { return (cell.bytes[1] & 0x0F) == kCommandP && cell.bytes[2] == 0; }

// A cell whose command may become a speed without losing anything.
bool hasFreeCell(const VornCell* row)
{
    return std::any_of(row, row + kVornChannels, [](const VornCell& cell) { return isEmptyCommand(cell) || isSpeed(cell); });
}

// The speed a row's own commands leave, from the one before it.
int speedAfter(const VornCell* row, int speed)
{
    for (std::size_t c = 0; c < kVornChannels; ++c) {
        if (isSpeed(row[c]))
            speed = row[c].bytes[2] - 0xF0 + 1;
    }
    return speed;
}

// Into the row's last speed command, so that it is the one that counts, or
// else into its first free cell.
void placeSpeed(VornCell* row, int ticks)
{
    VornCell* at = nullptr;
    for (std::size_t c = 0; c < kVornChannels; ++c) {
        if (isSpeed(row[c]))
            at = &row[c];
    }
    for (std::size_t c = 0; c < kVornChannels && at == nullptr; ++c) {
        if (isEmptyCommand(row[c]))
            at = &row[c];
    }
    if (at == nullptr)
        return;                        // every caller has made sure there is a free cell
    at->bytes[1] = static_cast<std::uint8_t>((at->bytes[1] & 0xF0) | kCommandO);
    at->bytes[2] = static_cast<std::uint8_t>(0xF0 + ticks - 1);
}

// Consecutive played rows of one pattern, as they will be written.
struct Run {
    int pattern = 0;
    int firstRow = 0;
    int rows = 0;
    bool changed = false;              // a speed command was written into it
    VornPattern cells{};
};

struct Layout {
    std::vector<std::uint8_t> orders;
    std::vector<VornPattern> derived;
    std::vector<std::uint8_t> derivedBreakRows;
    std::vector<std::uint8_t> droppedDelayChannel;   // per source (pattern, row); 0xFF: none dropped
    const char* failure = nullptr;
};

const VornCell* keptRow(const ConversionState& state, int pattern, int row)
{
    return &state.keptTargetPatterns[static_cast<std::size_t>(pattern)].cells[static_cast<std::size_t>(row) * kVornChannels];
}

int normalBreakRow(const ConversionState& state, int pattern)
{
    return pattern < static_cast<int>(kBreakRowCount) ? state.vornHeader.breakRows[pattern] : kDefaultBreakRow;
}

// The run becomes an order entry: the pattern itself where it plays it
// unchanged, or else a derived pattern, written once however often it plays.
void closeRun(const ConversionState& state, Run& run, Layout& layout)
{
    const int normalCount = static_cast<int>(state.keptTargetPatterns.size());
    if (run.firstRow == 0 && run.rows - 1 == normalBreakRow(state, run.pattern) && !run.changed) {
        layout.orders.push_back(static_cast<std::uint8_t>(run.pattern));
    } else {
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
        const std::size_t number = static_cast<std::size_t>(normalCount) + index;
        if (number >= kMaxPatternNumbers) {
            layout.failure = "it needs more than 255 patterns";
            return;
        }
        if (number >= kBreakRowCount && breakRow != kDefaultBreakRow) {
            layout.failure = "a pattern numbered 128 or more would need a break row";
            return;
        }
        layout.orders.push_back(static_cast<std::uint8_t>(number));
    }
    if (layout.orders.size() > kVornOrderCount)
        layout.failure = "it needs more than 256 positions";
}

// Each played row takes the cells the normal conversion gave its source row,
// with a speed command wherever the Vorn speed would not give the row its length.
void layoutSong(const ConversionState& state, const std::vector<PlayedRow>& played, Layout& layout)
{
    layout.droppedDelayChannel.assign(state.keptTargetPatterns.size() * kRowsPerPattern, 0xFF);
    int vornSpeed = kStartSpeed;
    Run run;
    bool open = false;
    for (std::size_t i = 0; i < played.size() && layout.failure == nullptr; ++i) {
        const PlayedRow& p = played[i];
        VornCell row[kVornChannels];
        std::copy_n(keptRow(state, p.pattern, p.row), kVornChannels, row);

        const int base = std::min<int>(p.speed, kMaxVornSpeed);
        int ticks = base;
        if (p.delay > 0) {
            // The next row must be able to take the speed back.
            const bool nextFree = i + 1 == played.size() || hasFreeCell(keptRow(state, played[i + 1].pattern, played[i + 1].row));
            if (base * (p.delay + 1) <= kMaxVornSpeed && hasFreeCell(row) && nextFree)
                ticks = base * (p.delay + 1);
            else
                layout.droppedDelayChannel[p.pattern * kRowsPerPattern + p.row] = p.delayChannel;
        }
        const bool changed = speedAfter(row, vornSpeed) != ticks;
        if (changed)
            placeSpeed(row, ticks);
        vornSpeed = ticks;

        if (open && (p.pattern != run.pattern || p.row != run.firstRow + run.rows)) {
            closeRun(state, run, layout);
            open = false;
        }
        if (!open) {
            run.pattern = p.pattern;
            run.firstRow = p.row;
            run.rows = 0;
            run.changed = false;
            clearVornPattern(run.cells);
            open = true;
        }
        std::copy_n(row, kVornChannels, &run.cells.cells[static_cast<std::size_t>(run.rows) * kVornChannels]);
        ++run.rows;
        run.changed = run.changed || changed;
    }
    if (open && layout.failure == nullptr)
        closeRun(state, run, layout);
}

// The kinds the walk carried out are not lost; of the delays, only those dropped are.
void reportUnrolled(ConversionState& state, const Layout& layout)
{
    LossReport& report = state.losses;
    for (const Loss carried : {Loss::positionJump, Loss::breakTargetRow, Loss::patternLoop, Loss::patternDelay, Loss::songCut})
        report.counts[static_cast<std::size_t>(carried)] = 0;
    for (std::size_t at = 0; at < layout.droppedDelayChannel.size(); ++at) {
        const std::uint8_t channel = layout.droppedDelayChannel[at];
        if (channel != 0xFF) {
            countLoss(report, Loss::patternDelay,
                      {static_cast<int>(at / kRowsPerPattern), static_cast<int>(at % kRowsPerPattern), channel + 1, 0});
        }
    }
}

void writeDerivedPatterns(ConversionState& state, const Layout& layout)
{
    const int normalCount = static_cast<int>(state.keptTargetPatterns.size());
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
    std::memset(state.vornHeader.orders, 0xFF, sizeof state.vornHeader.orders);
    std::copy(layout.orders.begin(), layout.orders.end(), state.vornHeader.orders);
}

} // namespace

bool walkSong(const ModHeader& header, const std::uint8_t* patterns, std::size_t channels,
              std::vector<PlayedRow>& played)
{
    const std::size_t patternSize = channels * kRowsPerPattern * kModCellSize;
    const auto length = static_cast<int>(songLength(header));
    // Where the song entered a position; it ends where it would enter one a second time.
    std::bitset<kModOrderCount * kRowsPerPattern> entered;
    auto enter = [&](int position, int row) {
        const std::size_t at = static_cast<std::size_t>(position) * kRowsPerPattern + static_cast<std::size_t>(row);
        if (entered.test(at))
            return false;
        entered.set(at);
        return true;
    };
    WalkState walk;
    int position = 0;
    int row = 0;
    enter(position, row);
    for (;;) {
        if (played.size() == kMaxPlayedRows)
            return false;
        const int pattern = header.orders[position];
        const std::uint8_t* cells = patterns + static_cast<std::size_t>(pattern) * patternSize +
                                    static_cast<std::size_t>(row) * channels * kModCellSize;
        const RowEffects effects = readRow(walk, cells, channels, row);
        played.push_back({static_cast<std::uint8_t>(pattern), static_cast<std::uint8_t>(row),
                          static_cast<std::uint8_t>(walk.speed), static_cast<std::uint8_t>(effects.delay),
                          static_cast<std::uint8_t>(effects.delayChannel)});

        // A loop back stays in the position and goes before any jump or break.
        if (effects.loopTo >= 0) {
            row = effects.loopTo;
            continue;
        }
        if (effects.jump || effects.breaks) {
            position = effects.jump ? effects.jumpPosition : position + 1;
            row = effects.breaks ? effects.breakRow : 0;
            if (position >= length)
                position = 0;
        } else if (++row == static_cast<int>(kRowsPerPattern)) {
            row = 0;
            if (++position >= length)
                return true;
        } else {
            continue;
        }
        if (!enter(position, row))
            return true;
        std::fill(std::begin(walk.loopRow), std::end(walk.loopRow), 0);
    }
}

void unrollSong(ConversionState& state)
{
    std::vector<PlayedRow> played;
    Layout layout;
    if (!walkSong(state.modHeader, state.keptSourcePatterns.data(), state.channelMode, played))
        layout.failure = "the song plays more than 65536 rows";
    // Pattern 255 has no Vorn number: 0xFF ends the order list.
    else if (std::any_of(played.begin(), played.end(),
                         [](const PlayedRow& row) { return row.pattern == kMaxPatternNumbers; }))
        layout.failure = "it needs more than 255 patterns";
    else
        layoutSong(state, played, layout);

    UnrollOutcome& outcome = state.losses.unroll;
    // The kept patterns are not needed past this point.
    state.keptSourcePatterns = {};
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
