#include "convert/pattern_conversion.h"

#include <algorithm>
#include <cstring>

#include "convert/cell_translation.h"

int patternCount(const ModHeader& header)
{
    // Counted in full: an entry of 255 means 256 patterns, not none.
    return *std::max_element(std::begin(header.orders), std::end(header.orders)) + 1;
}

static void convertPattern(ConversionState& state, std::size_t channels)
{
    // Counted apart, so converting costs the same when nothing is counted.
    if (state.countLosses)
        countPatternLosses(state, channels);
    clearVornPattern(state.targetPattern);
    const std::uint8_t* source = state.sourcePattern;
    for (int row = 0; row < static_cast<int>(kRowsPerPattern); ++row) {
        state.row = row;
        VornCell* targetRow = &state.targetPattern.cells[static_cast<std::size_t>(row) * kVornChannels];
        for (std::size_t channel = 0; channel < channels; ++channel, source += kModCellSize) {
            state.channel = static_cast<int>(channel);
            convertCell(state, source, targetRow[channel]);
        }
    }
}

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
    const std::size_t channels = state.channelMode;
    const std::size_t sourceSize = channels * kRowsPerPattern * kModCellSize;
    const int count = patternCount(state.modHeader);
    std::fill(std::begin(state.lastSample), std::end(state.lastSample), 0);
    std::int32_t total = 0;
    if (state.unroll) {
        state.keptSourcePatterns.reserve(static_cast<std::size_t>(count) * sourceSize);
        state.keptTargetPatterns.reserve(static_cast<std::size_t>(count));
    }

    for (state.pattern = 1; state.pattern <= count; ++state.pattern) {
        const std::size_t got = readSource(state, state.sourcePattern, sourceSize);
        if (state.readFailed)
            return;
        // A truncated source: the missing cells are empty, not the previous pattern's.
        std::memset(state.sourcePattern + got, 0, sourceSize - got);
        convertPattern(state, channels);
        if (state.unroll) {
            state.keptSourcePatterns.insert(state.keptSourcePatterns.end(), state.sourcePattern, state.sourcePattern + sourceSize);
            state.keptTargetPatterns.push_back(state.targetPattern);
        }
        total += static_cast<std::int32_t>(writeTarget(state, &state.targetPattern, sizeof state.targetPattern));
        if (state.writeFailed)
            return;
        writePatternProgress(*state.console, state.pattern, total);
    }
}
