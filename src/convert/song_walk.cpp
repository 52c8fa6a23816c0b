#include "convert/song_walk.h"

#include <algorithm>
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
    PlainRows plainRows;               // none, until a row is found plain
    const std::size_t rowSize = song.channels * kModCellSize;
    const std::size_t storedRows = rowSize == 0 ? 0 : std::min(song.cells.size() / rowSize, kMaxPatterns * kRowsPerPattern);
    for (std::size_t at = 0; at < storedRows; ++at)
        if (plainRow(song.cells.data() + at * rowSize, song.channels))
            markPlain(plainRows, at);
    std::vector<PlayedRun> runs;
    const bool ends = walkSong(header, kind, song, plainRows, runs);
    for (const PlayedRun& run : runs)
        for (int k = 0; k < run.rows; ++k)
            played.push_back(playedRowOf(run, k));
    return ends;
}

bool walkSong(const ModHeader& header, ModKind kind, const SongCells& song, const PlainRows& plainRows,
              std::vector<PlayedRun>& played)
{
    const auto length = static_cast<int>(songLength(header));
    constexpr int rowsPerPattern = kRowsPerPattern;
    // The song ends where a jump, a break or the next position leads to a
    // position and row it has played already; a loop back is not checked.
    // A position's rows are the bits of its word.
    static_assert(kRowsPerPattern == 64);
    std::uint64_t playedAt[kModOrderCount]{};
    WalkState walk;
    walk.pace = startingPace(kind);
    std::size_t playedRows = 0;
    int position = 0;
    int row = 0;
    // False once the song has played more rows than a song that ends can.
    const auto play = [&](int pattern, int rows, bool plain) {
        if (playedRows + static_cast<std::size_t>(rows) > kMaxPlayedRows)
            return false;
        playedRows += static_cast<std::size_t>(rows);
        playedAt[position] |= firstRowsBits(rows) << row;
        played.push_back({static_cast<std::uint8_t>(pattern), static_cast<std::uint8_t>(row),
                          static_cast<std::uint8_t>(rows), static_cast<std::uint8_t>(walk.pace.speed),
                          static_cast<std::uint8_t>(walk.pace.delay), static_cast<std::uint8_t>(walk.pace.tempo),
                          plain});
        return true;
    };
    for (;;) {
        const int pattern = header.orders[position];
        const std::size_t patternStart = storedRowOf(song, pattern, 0);
        // The plain rows from here on, as most are: each plays after the one
        // before, at the pace the song has reached.
        walk.pace.delay = 0;
        if (const int plain = plainFrom(plainRows, patternStart + static_cast<std::size_t>(row)); plain > 0) {
            if (!play(pattern, plain, true))
                return false;
            row += plain;
        }
        // A row with an effect the walk reads.
        if (row < rowsPerPattern) {
            const RowEffects effects = readRow(walk, songRow(song, pattern, row), song.channels, row);
            if (!play(pattern, 1, false))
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
            } else if (++row < rowsPerPattern) {
                continue;
            }
        }
        // Past the pattern's last row: the next position.
        if (row == rowsPerPattern) {
            row = 0;
            if (++position >= length)
                return true;
        }
        if ((playedAt[position] >> row & 1) != 0)
            return true;
        std::fill(std::begin(walk.loopRow), std::end(walk.loopRow), 0);
    }
}

} // namespace dod2izu
