#include "convert/kept_song.h"

#include <bitset>

#include "convert/cell_translation.h"

namespace dod2izu {

namespace {

// The facts of the kept row at `at` (storedRowOf): its cells' notes, whether
// the walk passes over it (plainEffects), and the speeds of the Vorn row made
// of it.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a row's facts, as they come
void keepRow(KeptSong& kept, std::size_t at, const RowNotes& notes, bool plain, const VornCell* made)
{
    kept.notes[at] = notes;
    kept.plainRows[at] = plain;
    kept.speeds[at] = rowSpeedsOf(made);
}

// The cells of a pattern the song can play converted as the pattern stage
// converts any (its convertCells), with the facts of each row the unrolling
// reads worked out from the cells as they are converted. Apart from the
// pattern stage, so that its loop for the patterns not kept stays as it is.
template <const EffectRules& rules, bool counting>
void convertKeptCells(ConversionState& state, std::size_t channels, VornPattern& made, KeptSong& kept)
{
    PatternCursor& cursor = state.cursor;
    const std::uint8_t* source = cursor.sourcePattern;
    VornCell* cell = made.cells;
    std::uint8_t* played = cursor.plays;
    for (int row = 0; row < static_cast<int>(kRowsPerPattern); ++row) {
        cursor.row = row;
        RowNotes notes;
        unsigned effects = 0;
        for (std::size_t channel = 0; channel < channels; ++channel, source += kModCellSize, ++cell) {
            cursor.channel = static_cast<int>(channel);
            const ModCell decoded = decodeModCell(source);
            const std::uint8_t sample = convertCell(state, rules, decoded, *cell);
            if constexpr (counting)
                *played++ = sample;
            if (!emptyModCell(source))
                noteCell(notes, channel, decoded);
            effects |= 1U << decoded.effect;
        }
        for (std::size_t channel = channels; channel < kVornChannels; ++channel, ++cell)
            *cell = kEmptyCell;
        keepRow(kept, storedRowOf(kept.source, cursor.pattern, row), notes, plainEffects(effects),
                cell - kVornChannels);
    }
    if constexpr (counting)
        countPatternLosses(state, rules, channels);
}

template <const EffectRules& rules>
void convertKeptPattern(ConversionState& state, std::size_t channels, VornPattern& made, KeptSong& kept)
{
    if (state.countLosses)
        convertKeptCells<rules, true>(state, channels, made, kept);
    else
        convertKeptCells<rules, false>(state, channels, made, kept);
}

// Its source cells and the pattern made of them, in the file order.
void keepPattern(KeptSong& kept, const std::uint8_t* cells, const VornPattern& made)
{
    kept.patterns.push_back(made);
    kept.source.cells.insert(kept.source.cells.end(), cells,
                             cells + kept.source.channels * kRowsPerPattern * kModCellSize);
}

} // namespace

void startKeeping(const ModHeader& header, const ModLayout& layout, KeptSong& kept)
{
    std::bitset<kMaxPatterns> named;
    for (std::size_t position = 0; position < songLength(header); ++position)
        named.set(header.orders[position]);
    // The slots follow the file order, in which the patterns are kept.
    std::int16_t slots = 0;
    for (std::size_t pattern = 0; pattern < kMaxPatterns; ++pattern)
        kept.source.slot[pattern] = named.test(pattern) ? slots++ : std::int16_t{-1};
    kept.source.channels = layout.channels;
    const auto patterns = static_cast<std::size_t>(slots);
    kept.source.cells.reserve(patterns * layout.patternSize);
    kept.patterns.reserve(patterns);
    kept.notes.resize(patterns * kRowsPerPattern);
    kept.speeds.resize(patterns * kRowsPerPattern);
}

// A pattern the song can play: converted with the facts of its rows, and kept.
void convertKeptPattern(ConversionState& state, std::size_t channels, VornPattern& made, KeptSong& kept)
{
    if (state.layout.kind == ModKind::fifteenSample)
        convertKeptPattern<kFifteenSampleEffectRules>(state, channels, made, kept);
    else
        convertKeptPattern<kEffectRules>(state, channels, made, kept);
    keepPattern(kept, state.cursor.sourcePattern, made);
}

} // namespace dod2izu
