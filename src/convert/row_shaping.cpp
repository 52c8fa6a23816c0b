#include "convert/row_shaping.h"

#include <bit>

#include "convert/cell_translation.h"

namespace dod2izu {

namespace {

// A cell with a note or a sample number, in the first Vorn row of its played
// row: a note without a sample number plays the sample given alone before it,
// and gets N with the channel's volume where the Vorn note would reset it; a
// sample number alone gets N with its sample's volume. Either needs its own
// cell free, or else it is counted. False if the cell was left as it was.
bool keepCellVolume(const ModHeader& header, PlayedVolumes& volumes, std::size_t c, const ModCell& cell, VornCell& at,
                    const PlayedRow& p, LossReport& played)
{
    const auto count = [&](Loss kind) { countLoss(played, kind, LossPlace{p.pattern, p.row, static_cast<int>(c) + 1, 0}); };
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
            count(Loss::noteWithoutSample);
        } else if (resetsVolume(volumes.volume[c], sampleVolumeOf(header, plays), cell.effect, cell.parameter)) {
            wanted = volumes.volume[c];
            lost = Loss::volumeReset;
        }
    } else if (cell.period == 0) {
        wanted = sampleVolumeOf(header, cell.sample);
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
        count(lost);
    return changed;
}

} // namespace

// ProTracker keeps a channel's volume from note to note, and a sample number
// without a note sets it and the sample of the notes after it, where a Vorn
// note starts at its sample's volume. So the volumes are followed as the song
// plays.
bool keepVolumes(const ModHeader& header, std::uint32_t cells, const std::uint8_t* source, const PlayedRow& p,
                 PlayedVolumes& volumes, VornCell* row, LossReport& played)
{
    const RowPace pace{p.speed, p.tempo, p.delay};
    bool changed = false;
    // Each channel of `cells`, lowest first.
    for (std::uint32_t left = cells; left != 0; left &= left - 1) {
        const auto c = static_cast<std::size_t>(std::countr_zero(left));
        const ModCell cell = decodeModCell(source + c * kModCellSize);
        if (cell.period != 0 || cell.sample != 0)
            changed = keepCellVolume(header, volumes, c, cell, row[c], p, played) || changed;
        followCell(header, volumes, c, cell, pace);
    }
    return changed;
}

} // namespace dod2izu
