// What the pattern stage keeps for unrolling: the patterns the song can play,
// their source cells and the Vorn patterns made of them, handed from the
// pattern stage to the unrolling and dropped after it.
#pragma once

#include <vector>

#include "convert/song_walk.h"
#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"

namespace dod2izu {

struct KeptSong {
    SongCells source;                  // the walk reads their effects, the volumes their notes and samples
    std::vector<VornPattern> patterns; // at the same slots
};

// Before the pattern stage: makes room for the patterns that the song's
// order entries name, the only ones it can play.
void startKeeping(const ModHeader& header, const ModLayout& layout, KeptSong& kept);
// Keeps a pattern's source cells and the pattern made of them, if the song can play it.
void keepPattern(KeptSong& kept, int pattern, const std::uint8_t* cells, const VornPattern& made);

// The row of a kept pattern as the pattern stage made it.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pattern and its row, as everywhere
inline const VornCell* keptVornRow(const KeptSong& kept, int pattern, int row)
{
    const auto slot = static_cast<std::size_t>(kept.source.slot[pattern]);
    return &kept.patterns[slot].cells[static_cast<std::size_t>(row) * kVornChannels];
}

} // namespace dod2izu
