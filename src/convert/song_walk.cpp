#include "convert/song_walk.h"

#include <algorithm>
#include <bitset>
#include <iterator>

#include "convert/channel_volume.h"

namespace dod2izu {

namespace {

// What one row's cells ask of the walk.
struct RowEffects {
    bool leaves = false;               // a B or a D: the song goes on elsewhere
    int jumpPosition = -1;             // -1: no B, the next position
    int breakRow = 0;
    int loopTo = -1;                   // the row to loop back to, if any channel loops
};

struct WalkState {
    RowPace pace;
    std::uint8_t loopRow[kMaxModChannels]{};
    std::uint8_t loopCount[kMaxModChannels]{};
};

void readLoop(WalkState& walk, RowEffects& effects, int channel, int row, std::uint8_t parameter)
{
    const int x = parameter & 0x0F;
    if (x == 0) {
        walk.loopRow[channel] = static_cast<std::uint8_t>(row);
    } else if (walk.loopCount[channel] == 0) {
        walk.loopCount[channel] = static_cast<std::uint8_t>(x);
        effects.loopTo = walk.loopRow[channel];
    } else if (--walk.loopCount[channel] != 0) {
        effects.loopTo = walk.loopRow[channel];
    }
}

// Whether a row is plain (PlainRows): a look at the effects alone.
bool plainRow(const std::uint8_t* cells, std::size_t channels)
{
    unsigned effects = 0;
    for (std::size_t c = 0; c < channels; ++c, cells += kModCellSize)
        effects |= 1U << modCellEffect(cells);
    return plainEffects(effects);
}

RowEffects readRow(WalkState& walk, const std::uint8_t* cells, std::size_t channels, int row)
{
    RowEffects effects;
    walk.pace.delay = 0;
    for (std::size_t c = 0; c < channels; ++c, cells += kModCellSize) {
        const ModCell cell = decodeModCell(cells);
        const std::uint8_t parameter = cell.parameter;
        readPace(walk.pace, cell.effect, parameter);
        switch (cell.effect) {
        case kPositionJump:
            // A jump starts its position at row 0, over a break in an earlier channel.
            effects.leaves = true;
            effects.jumpPosition = parameter;
            effects.breakRow = 0;
            break;
        case kPatternBreak: {
            // The row it breaks to is written in decimal digits; one past the pattern means its start.
            const int breakTo = (parameter >> 4) * 10 + (parameter & 0x0F);
            effects.leaves = true;
            effects.breakRow = breakTo < static_cast<int>(kRowsPerPattern) ? breakTo : 0;
            break;
        }
        case kExtended:
            if (parameter >> 4 == kPatternLoop)
                readLoop(walk, effects, static_cast<int>(c), row, parameter);
            break;
        default:
            break;
        }
    }
    return effects;
}

} // namespace

bool walkSong(const ModHeader& header, ModKind kind, const SongCells& song, std::vector<PlayedRow>& played)
{
    PlainRows plainRows;
    const std::size_t rowSize = song.channels * kModCellSize;
    const std::size_t storedRows = rowSize == 0 ? 0 : std::min(song.cells.size() / rowSize, plainRows.size());
    for (std::size_t at = 0; at < storedRows; ++at)
        plainRows[at] = plainRow(song.cells.data() + at * rowSize, song.channels);
    return walkSong(header, kind, song, plainRows, played);
}

bool walkSong(const ModHeader& header, ModKind kind, const SongCells& song, const PlainRows& plainRows,
              std::vector<PlayedRow>& played)
{
    const auto length = static_cast<int>(songLength(header));
    // The song ends where a jump, a break or the next position leads to a
    // position and row it has played already; a loop back is not checked.
    std::bitset<kModOrderCount * kRowsPerPattern> playedAt;
    auto seen = [&](int position, int row) {
        return playedAt.test(static_cast<std::size_t>(position) * kRowsPerPattern + static_cast<std::size_t>(row));
    };
    WalkState walk;
    walk.pace = startingPace(kind);
    // Most songs play about as many rows as they store.
    played.reserve(played.size() + static_cast<std::size_t>(length) * kRowsPerPattern);
    int position = 0;
    int row = 0;
    // False once the song has played more rows than a song that ends can.
    const auto play = [&](int pattern) {
        if (played.size() == kMaxPlayedRows)
            return false;
        playedAt.set(static_cast<std::size_t>(position) * kRowsPerPattern + static_cast<std::size_t>(row));
        played.push_back({static_cast<std::uint8_t>(pattern), static_cast<std::uint8_t>(row),
                          static_cast<std::uint8_t>(walk.pace.speed), static_cast<std::uint8_t>(walk.pace.delay),
                          static_cast<std::uint8_t>(walk.pace.tempo)});
        return true;
    };
    for (;;) {
        const int pattern = header.orders[position];
        const std::size_t patternStart = storedRowOf(song, pattern, 0);
        // The plain rows from here on, as most are: each plays after the one
        // before, at the pace the song has reached.
        walk.pace.delay = 0;
        while (row < static_cast<int>(kRowsPerPattern) && plainRows[patternStart + static_cast<std::size_t>(row)]) {
            if (!play(pattern))
                return false;
            ++row;
        }
        // A row with an effect the walk reads.
        if (row < static_cast<int>(kRowsPerPattern)) {
            const RowEffects effects = readRow(walk, songRow(song, pattern, row), song.channels, row);
            if (!play(pattern))
                return false;
            // A loop back stays in the position and goes before any jump or break.
            if (effects.loopTo >= 0) {
                row = effects.loopTo;
                continue;
            }
            if (effects.leaves) {
                position = effects.jumpPosition >= 0 ? effects.jumpPosition : position + 1;
                row = effects.breakRow;
                if (position >= length)
                    position = 0;
            } else if (++row < static_cast<int>(kRowsPerPattern)) {
                continue;
            }
        }
        // Past the pattern's last row: the next position.
        if (row == static_cast<int>(kRowsPerPattern)) {
            row = 0;
            if (++position >= length)
                return true;
        }
        if (seen(position, row))
            return true;
        std::fill(std::begin(walk.loopRow), std::end(walk.loopRow), 0);
    }
}

} // namespace dod2izu
