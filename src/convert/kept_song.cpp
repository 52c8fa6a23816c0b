#include "convert/kept_song.h"

#include <bitset>

namespace dod2izu {

namespace {

// The facts of the kept row at `at` (storedRowOf), from its source cells and
// the Vorn row the pattern stage made of them: its notes, whether the walk
// passes over it (plainEffects), and its speeds. Worked out as the pattern is
// kept, while its cells are at hand.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a row's cells and the row made of them
void keepRowFacts(KeptSong& kept, std::size_t at, const std::uint8_t* cells, const VornCell* made)
{
    const std::size_t channels = kept.source.channels;
    RowNotes notes;
    unsigned effects = 0;
    for (std::size_t c = 0; c < channels; ++c, cells += kModCellSize) {
        if (emptyModCell(cells))
            continue;
        const ModCell cell = decodeModCell(cells);
        noteCell(notes, c, cell);
        effects |= 1U << cell.effect;
    }
    kept.notes[at] = notes;
    if (!plainEffects(effects))
        markNotPlain(kept.plainRows, at);
    // Only an F becomes a Vorn speed command, and the Vorn channels past the
    // source's are empty cells, free and acting on no later tick: such a row
    // has no speed of its own and room for one.
    if ((effects & 1U << kSetSpeed) == 0 && channels < kVornChannels)
        kept.speeds[at] = {0, true, true};
    else
        kept.speeds[at] = rowSpeedsOf(made);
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
    // Most rows are plain: only the others are marked as they are kept.
    std::fill(std::begin(kept.plainRows.rows), std::end(kept.plainRows.rows), ~std::uint64_t{0});
}

void keepPattern(KeptSong& kept, int pattern, const std::uint8_t* cells, const VornPattern& made)
{
    if (kept.source.slot[pattern] < 0)
        return;
    const std::size_t first = storedRowOf(kept.source, pattern, 0);
    const std::size_t rowSize = kept.source.channels * kModCellSize;
    for (std::size_t row = 0; row < kRowsPerPattern; ++row)
        keepRowFacts(kept, first + row, cells + row * rowSize, &made.cells[row * kVornChannels]);
    kept.patterns.push_back(made);
    kept.source.cells.insert(kept.source.cells.end(), cells, cells + rowSize * kRowsPerPattern);
}

} // namespace dod2izu
