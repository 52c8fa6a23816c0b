#include "convert/pattern_conversion.h"

#include <algorithm>
#include <cstring>

#include "convert/cell_translation.h"
#include "convert/progress.h"

namespace dod2izu {

namespace {

// The cells of the cursor's source pattern into `made`, by the effect rules
// given, fixed at compile time so that a look-up costs what a global one does;
// the channels the source lacks get the empty cell. What the cells lose is
// counted after them, from the samples their notes play, and only where it is
// asked for: converting costs the same when nothing is counted.
template <const EffectRules& rules, bool counting>
void convertCells(ConversionState& state, std::size_t channels, VornPattern& made)
{
    PatternCursor& cursor = state.cursor;
    const std::uint8_t* source = cursor.sourcePattern;
    VornCell* cell = made.cells;
    std::uint8_t* played = cursor.plays;
    for (int row = 0; row < static_cast<int>(kRowsPerPattern); ++row) {
        cursor.row = row;
        for (std::size_t channel = 0; channel < channels; ++channel, source += kModCellSize, ++cell) {
            cursor.channel = static_cast<int>(channel);
            const std::uint8_t sample = convertCell(state, rules, source, *cell);
            if constexpr (counting)
                *played++ = sample;
        }
        for (std::size_t channel = channels; channel < kVornChannels; ++channel, ++cell)
            *cell = kEmptyCell;
    }
    if constexpr (counting)
        countPatternLosses(state, rules, channels);
}

template <const EffectRules& rules>
void convertPattern(ConversionState& state, std::size_t channels, VornPattern& made)
{
    if (state.countLosses)
        convertCells<rules, true>(state, channels, made);
    else
        convertCells<rules, false>(state, channels, made);
}

// Built straight into the sink's room where the pattern fits it, else built
// apart and written.
bool writePattern(ConversionState& state, std::size_t channels, KeptSong* kept)
{
    const std::span<std::uint8_t> room = sinkRoom(*state.sink);
    VornPattern* built = &state.cursor.spare;
    const bool inPlace = room.size() >= sizeof(VornPattern);
    if (inPlace)
        built = reinterpret_cast<VornPattern*>(room.data());
    if (state.layout.kind == ModKind::fifteenSample)
        convertPattern<kFifteenSampleEffectRules>(state, channels, *built);
    else
        convertPattern<kEffectRules>(state, channels, *built);
    if (kept != nullptr)
        keepPattern(*kept, state.cursor.pattern, state.cursor.sourcePattern, *built);
    if (!inPlace)
        return writeSink(state, built, sizeof *built);
    commitRoom(*state.sink, sizeof *built);
    return true;
}

// The next stored pattern into the cursor's source pattern. A truncated
// source: the missing cells are empty, not the previous pattern's.
void readPattern(ConversionState& state)
{
    std::uint8_t* pattern = state.cursor.sourcePattern;
    const std::size_t size = state.layout.patternSize;
    if (state.layout.kind == ModKind::pairedHalves) {
        joinPatternHalves(viewSource(state, size), pattern);
        return;
    }
    const std::size_t got = readSource(state, pattern, size);
    std::memset(pattern + got, 0, size - got);
}

} // namespace

void convertPatterns(ConversionState& state, KeptSong* kept)
{
    consoleLineFeed(*state.console);
    const std::size_t channels = state.layout.channels;
    const auto count = static_cast<int>(state.layout.patternCount);
    PatternCursor& cursor = state.cursor;
    std::fill(std::begin(cursor.lastSample), std::end(cursor.lastSample), 0);
    cursor.pace = startingPace(state.layout.kind);
    if (kept != nullptr)
        startKeeping(state.modHeader, state.layout, *kept);
    std::int32_t total = 0;

    for (cursor.pattern = 0; cursor.pattern < count; ++cursor.pattern) {
        readPattern(state);
        if (failed(state))
            return;
        if (!writePattern(state, channels, kept))
            return;
        total += static_cast<std::int32_t>(sizeof(VornPattern));
        writePatternProgress(*state.console, cursor.pattern + 1, total);
    }
}

} // namespace dod2izu
