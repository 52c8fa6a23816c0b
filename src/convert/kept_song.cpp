#include "convert/kept_song.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <iterator>

#include "convert/channel_volume.h"

namespace dod2izu {

namespace {

// The facts of RowNotes, a byte each and a bit a channel, in one word, so that
// a cell adds its channel's bit to each of its facts by one shift; past them,
// the channels whose cells are not empty.
enum RowFact : unsigned {
    withSampleFact,
    withoutSampleFact,
    sampleAloneFact,
    movesVolumeFact,
    actsEveryTickFact,
    filledFact,
};

constexpr std::uint64_t rowFactBit(RowFact fact) { return std::uint64_t{1} << (8 * fact); }
constexpr std::uint8_t rowFactOf(std::uint64_t held, RowFact fact)
{
    return static_cast<std::uint8_t>(held >> (8 * fact));
}

// What a cell that is not empty adds in channel 0, by what it holds: bit 0 a
// note, bit 1 a sample number, above them its tick facts (tickFactsOf).
static_assert((kMovesVolume | kActsEveryTick) < 4);
constexpr std::array<std::uint64_t, 16> kCellFacts = [] {
    std::array<std::uint64_t, 16> facts{};
    for (unsigned kind = 0; kind < facts.size(); ++kind) {
        const bool note = (kind & 1U) != 0;
        const bool sample = (kind & 2U) != 0;
        const unsigned tick = kind >> 2;
        std::uint64_t& cell = facts[kind];
        cell = rowFactBit(filledFact);
        if (sample)
            cell |= rowFactBit(withSampleFact);
        if (sample && !note)
            cell |= rowFactBit(sampleAloneFact);
        if (!sample && note)
            cell |= rowFactBit(withoutSampleFact);
        if ((tick & kMovesVolume) != 0)
            cell |= rowFactBit(movesVolumeFact);
        if ((tick & kActsEveryTick) != 0)
            cell |= rowFactBit(actsEveryTickFact);
    }
    return facts;
}();

// A cell that is not empty, by its word (modCellWord).
std::uint64_t cellFacts(std::uint32_t word)
{
    const auto effect = static_cast<std::uint8_t>(modWordEffect(word));
    const auto parameter = static_cast<std::uint8_t>(modWordParameter(word));
    const unsigned kind = static_cast<unsigned>(tickFactsOf(effect, parameter)) << 2 |
                          static_cast<unsigned>(modWordHasSample(word)) << 1 |
                          static_cast<unsigned>(modWordHasNote(word));
    return kCellFacts[kind];
}

// What the cells of a row hold (RowFact), and their effects, a bit an effect.
struct RowFacts {
    std::uint64_t held = 0;
    unsigned effects = 0;
};

// Most cells of a song are empty: each is told, and the others read, by one
// look at its four bytes as a word.
RowFacts rowFactsOf(const std::uint8_t* cells, std::size_t channels)
{
    RowFacts row;
    for (std::size_t c = 0; c < channels; ++c, cells += kModCellSize) {
        const std::uint32_t word = modCellWord(cells);
        if (word == 0)
            continue;
        row.held |= cellFacts(word) << c;
        row.effects |= 1U << modWordEffect(word);
    }
    return row;
}

RowNotes notesOf(std::uint64_t held)
{
    return {.withSample = rowFactOf(held, withSampleFact),
            .withoutSample = rowFactOf(held, withoutSampleFact),
            .sampleAlone = rowFactOf(held, sampleAloneFact),
            .movesVolume = rowFactOf(held, movesVolumeFact),
            .actsEveryTick = rowFactOf(held, actsEveryTickFact)};
}

// Only an F becomes a Vorn speed command, and the Vorn cell of an empty source
// cell, as of a channel the source lacks, is an empty cell, free and acting on
// no later tick: a row without an F that has one has no speed of its own and
// room for one, without a look at its Vorn row.
constexpr RowSpeeds kRoomForSpeed{0, true, true};

bool roomForSpeed(const RowFacts& row, std::size_t channels)
{
    constexpr std::uint8_t allChannels = 0xFF;
    static_assert(kVornChannels == 8);
    return (row.effects & 1U << kSetSpeed) == 0 &&
           (channels < kVornChannels || rowFactOf(row.held, filledFact) != allChannels);
}

// The facts of each row of a kept pattern, worked out from its source cells
// while they are at hand; only the few rows with an F or without an empty cell
// have their speeds read from their Vorn rows, after the others. For the usual
// channel counts `fixedChannels` gives the song's at compile time, so that the
// loop over a row's cells is unrolled; 0 takes it from the song.
template <std::size_t fixedChannels>
void keepRowFacts(KeptSong& kept, int pattern, const std::uint8_t* cells, const VornPattern& made)
{
    const std::size_t channels = fixedChannels != 0 ? fixedChannels : kept.source.channels;
    const std::size_t first = storedRowOf(kept.source, pattern, 0);
    RowNotes notes[kRowsPerPattern];
    RowSpeeds speeds[kRowsPerPattern];
    std::uint64_t speedsToRead = 0;    // a bit a row
    for (std::size_t row = 0; row < kRowsPerPattern; ++row, cells += channels * kModCellSize) {
        const RowFacts facts = rowFactsOf(cells, channels);
        notes[row] = notesOf(facts.held);
        kept.followed |= notes[row].withoutSample;
        if (!plainEffects(facts.effects))
            markNotPlain(kept.plainRows, first + row);
        speeds[row] = kRoomForSpeed;
        if (!roomForSpeed(facts, channels))
            speedsToRead |= std::uint64_t{1} << row;
    }
    static_assert(kRowsPerPattern == 64);
    for (std::uint64_t left = speedsToRead; left != 0; left &= left - 1) {
        const auto row = static_cast<std::size_t>(std::countr_zero(left));
        speeds[row] = rowSpeedsOf(&made.cells[row * kVornChannels]);
    }
    // The patterns are kept in the order of their slots.
    kept.notes.insert(kept.notes.end(), std::begin(notes), std::end(notes));
    kept.speeds.insert(kept.speeds.end(), std::begin(speeds), std::end(speeds));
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
    kept.notes.reserve(patterns * kRowsPerPattern);
    kept.speeds.reserve(patterns * kRowsPerPattern);
    // Most rows are plain: only the others are marked as they are kept.
    std::fill(std::begin(kept.plainRows.rows), std::end(kept.plainRows.rows), ~std::uint64_t{0});
}

void keepPattern(KeptSong& kept, int pattern, const std::uint8_t* cells, const VornPattern& made)
{
    if (kept.source.slot[pattern] < 0)
        return;
    switch (kept.source.channels) {
    case 4: keepRowFacts<4>(kept, pattern, cells, made); break;
    case 6: keepRowFacts<6>(kept, pattern, cells, made); break;
    case 8: keepRowFacts<8>(kept, pattern, cells, made); break;
    default: keepRowFacts<0>(kept, pattern, cells, made); break;
    }
    kept.patterns.push_back(made);
    const std::size_t size = kept.source.channels * kModCellSize * kRowsPerPattern;
    kept.source.cells.insert(kept.source.cells.end(), cells, cells + size);
}

} // namespace dod2izu
