#include "convert/song_arrangement.h"

#include <cstring>

namespace dod2izu {

namespace {

void addOrder(UnrolledSong& song, std::size_t number)
{
    song.orders.push_back(static_cast<std::uint8_t>(number));
    if (song.orders.size() > kVornOrderCount)
        song.failure = UnrollFailure::tooManyPositions;
}

// The stretch's rows so far become an order entry of a new pattern, written
// once however often it plays; the rows it does not reach are empty.
void addDerived(UnrolledSong& song, Stretch& stretch)
{
    const auto breakRow = static_cast<std::uint8_t>(stretch.rows - 1);
    clearVornRows(stretch.cells, static_cast<std::size_t>(stretch.rows));
    std::size_t index = 0;
    while (index < song.derived.size() &&
           (song.derivedBreakRows[index] != breakRow ||
            std::memcmp(&song.derived[index], &stretch.cells, sizeof stretch.cells) != 0))
        ++index;
    if (index == song.derived.size()) {
        // Room for all at once: a vector that grows would leave each copy it outgrew behind.
        if (song.derived.empty()) {
            song.derived.reserve(song.newPatternRoom);
            song.derivedBreakRows.reserve(song.newPatternRoom);
        }
        song.derived.push_back(stretch.cells);
        song.derivedBreakRows.push_back(breakRow);
    }
    const std::size_t number = song.storedPatterns + index;
    if (!numbersPatterns(number + 1)) {
        song.failure = UnrollFailure::tooManyPatterns;
    } else if (!hasBreakRow(number) && breakRow != kDefaultBreakRow) {
        song.failure = UnrollFailure::breakRowPast127;
    } else {
        addOrder(song, number);
    }
}

} // namespace

void startStretch(Stretch& stretch, const PlayedRow& p, const VornCell* kept)
{
    stretch.pattern = p.pattern;
    stretch.firstRow = p.row;
    stretch.nextRow = p.row;
    stretch.plain = true;
    stretch.cut = false;
    stretch.rows = 0;
    stretch.kept = kept;
}

void cutStretch(UnrolledSong& song, Stretch& stretch)
{
    addDerived(song, stretch);
    stretch.cut = true;
    stretch.rows = 0;
}

void writeOutStretch(Stretch& stretch)
{
    std::copy_n(stretch.kept, static_cast<std::size_t>(stretch.rows) * kVornChannels, stretch.cells.cells);
}

// The pattern itself plays the stretch where it plays it unchanged from row 0 to its last row.
void closeStretch(UnrolledSong& song, Stretch& stretch, std::uint8_t breakRow)
{
    if (!stretch.cut && stretch.plain && stretch.firstRow == 0 && stretch.nextRow - 1 == breakRow) {
        addOrder(song, static_cast<std::size_t>(stretch.pattern));
        return;
    }
    if (stretch.plain)
        writeOutStretch(stretch);
    addDerived(song, stretch);
}

} // namespace dod2izu
