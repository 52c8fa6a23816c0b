#include "convert/pattern_conversion.h"

#include <algorithm>
#include <cstring>

#include "convert/cell_translation.h"
#include "convert/song_unroll.h"

namespace dod2izu {

namespace {

// The cells of the walk's source pattern into `target`, by the effect rules
// given, fixed at compile time so that a look-up costs what a global one does;
// the channels the source lacks get the empty cell.
template <const EffectRules& rules>
void convertCells(ConversionState& state, std::size_t channels, VornPattern& target)
{
    const std::uint8_t* source = state.walk.sourcePattern;
    VornCell* cell = target.cells;
    for (int row = 0; row < static_cast<int>(kRowsPerPattern); ++row) {
        state.walk.row = row;
        for (std::size_t channel = 0; channel < channels; ++channel, source += kModCellSize, ++cell) {
            state.walk.channel = static_cast<int>(channel);
            convertCell(state, rules, source, *cell);
        }
        for (std::size_t channel = channels; channel < kVornChannels; ++channel, ++cell)
            *cell = kEmptyCell;
    }
}

void convertPattern(ConversionState& state, std::size_t channels, VornPattern& target)
{
    // Counted apart, so converting costs the same when nothing is counted.
    if (state.countLosses)
        countPatternLosses(state, channels);
    if (state.layout.kind == ModKind::fifteenSample)
        convertCells<kFifteenSampleEffectRules>(state, channels, target);
    else
        convertCells<kEffectRules>(state, channels, target);
}

// Built straight into the target's room where the pattern fits it, else
// built apart and written.
bool writePattern(ConversionState& state, std::size_t channels)
{
    const std::span<std::uint8_t> room = sinkRoom(*state.target);
    VornPattern* built = &state.walk.targetPattern;
    const bool inPlace = room.size() >= sizeof(VornPattern);
    if (inPlace)
        built = reinterpret_cast<VornPattern*>(room.data());
    convertPattern(state, channels, *built);
    if (state.unroll)
        keepPattern(state, *built);
    if (!inPlace)
        return writeTarget(state, built, sizeof *built);
    commitRoom(*state.target, sizeof *built);
    return true;
}

// The next stored pattern into the walk's source pattern. A truncated source:
// the missing cells are empty, not the previous pattern's.
void readPattern(ConversionState& state)
{
    std::uint8_t* pattern = state.walk.sourcePattern;
    const std::size_t size = state.layout.patternSize;
    if (state.walk.firstPatternHeld) {
        state.walk.firstPatternHeld = false;
        return;
    }
    if (state.layout.kind == ModKind::pairedHalves) {
        joinPatternHalves(viewSource(state, size), pattern);
        return;
    }
    const std::size_t got = readSource(state, pattern, size);
    std::memset(pattern + got, 0, size - got);
}

} // namespace

void writePatternProgress(Console& console, int pattern, std::int32_t total)
{
    consoleText(console, "patterns : ");
    consoleNumber(console, pattern, 8);
    consoleText(console, ", ");
    consoleNumber(console, total, 8);
    consoleText(console, " bytes");
    consoleProgressEnd(console);
}

void convertPatterns(ConversionState& state)
{
    consoleLineFeed(*state.console);
    const std::size_t channels = state.layout.channels;
    const auto count = static_cast<int>(state.layout.patternCount);
    std::fill(std::begin(state.walk.lastSample), std::end(state.walk.lastSample), 0);
    state.walk.pace = startingPace(state.layout.kind);
    if (state.unroll)
        startKeeping(state);
    std::int32_t total = 0;

    for (state.walk.pattern = 0; state.walk.pattern < count; ++state.walk.pattern) {
        readPattern(state);
        if (failed(state))
            return;
        if (!writePattern(state, channels))
            return;
        total += static_cast<std::int32_t>(sizeof(VornPattern));
        writePatternProgress(*state.console, state.walk.pattern + 1, total);
    }
}

} // namespace dod2izu
