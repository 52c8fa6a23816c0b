// What the pattern stage keeps for unrolling: the patterns the song can play,
// their source cells, the Vorn patterns made of them and the facts of their
// rows, handed from the pattern stage to the unrolling and dropped after it.
#pragma once

#include <vector>

#include "convert/row_shaping.h"
#include "convert/song_walk.h"
#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"

namespace dod2izu {

// Facts of a kept pattern's rows that the layout reads for runs of rows at
// once, a bit a row.
struct PatternRows {
    std::uint64_t volumesOnly = 0;     // they carry the volumes only (carriesVolumesOnly)
    std::uint64_t touchVolumes = 0;    // a sample number or an effect on the volume in some channel
};

// The facts of each kept row are worked out as its pattern is kept, at its
// place (storedRowOf), one for each Vorn row of the pattern made.
static_assert(kVornRows == kRowsPerPattern);
struct KeptSong {
    SongCells source;                  // the walk reads their effects, the volumes their notes and samples
    std::vector<VornPattern> patterns; // at the same slots
    std::vector<RowNotes> notes;
    std::vector<RowSpeeds> speeds;     // of the rows the pattern stage made
    std::vector<PatternRows> rows;     // by slot
    PlainRows plainRows;
    // The channels whose volumes and given samples are followed as the song
    // plays: only a note without a sample number reads them.
    std::uint32_t followed = 0;
};

// Before the pattern stage: makes room for the patterns that the song's
// order entries name, the only ones it can play.
void startKeeping(const ModHeader& header, const ModLayout& layout, KeptSong& kept);
// Keeps a pattern's source cells, the pattern made of them and the facts of
// its rows, if the song can play it.
void keepPattern(KeptSong& kept, int pattern, const std::uint8_t* cells, const VornPattern& made);

// The row of a kept pattern as the pattern stage made it.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a pattern and its row, as everywhere
inline const VornCell* keptVornRow(const KeptSong& kept, int pattern, int row)
{
    const auto slot = static_cast<std::size_t>(kept.source.slot[pattern]);
    return &kept.patterns[slot].cells[static_cast<std::size_t>(row) * kVornChannels];
}

} // namespace dod2izu
