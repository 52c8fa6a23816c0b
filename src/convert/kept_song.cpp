#include "convert/kept_song.h"

#include <bitset>

namespace dod2izu {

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
}

void keepPattern(KeptSong& kept, int pattern, const std::uint8_t* cells, const VornPattern& made)
{
    if (kept.source.slot[pattern] < 0)
        return;
    kept.patterns.push_back(made);
    kept.source.cells.insert(kept.source.cells.end(), cells,
                             cells + kept.source.channels * kRowsPerPattern * kModCellSize);
}

} // namespace dod2izu
