#include "convert/kept_song.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <iterator>

#include "convert/channel_volume.h"

namespace dod2izu {

namespace {

// The facts of RowNotes, a byte each and a bit a channel, in one word, so that
// a cell adds its channel's bit to each of its facts by one shift; past them,
// the channels whose cells are not empty, that the walk reads or that set the
// speed.
enum RowFact : unsigned {
    withSampleFact,
    withoutSampleFact,
    sampleAloneFact,
    movesVolumeFact,
    actsEveryTickFact,
    filledFact,
    walkedFact,
    speedFact,
};

constexpr std::uint64_t rowFactBit(RowFact fact) { return std::uint64_t{1} << (8 * fact); }
constexpr std::uint8_t rowFactOf(std::uint64_t held, RowFact fact)
{
    return static_cast<std::uint8_t>(held >> (8 * fact));
}

// What a cell that is not empty holds, a bit each: a note, a sample number,
// and the facts of its effect and parameter.
enum CellKind : unsigned {
    noteBit = 1,
    sampleBit = 2,
    movesVolumeBit = 4,                // its volume act is not none
    actsEveryTickBit = 8,              // everyTick
    walkedBit = 16,                    // one of the effects the walk reads
    speedBit = 32,                     // F
};

// The facts of a cell's effect and parameter, worked out at compile time, by
// both together (modWordEffectAndParameter).
constexpr auto kEffectKinds = [] {
    std::array<std::uint8_t, 1U << 12> kinds{};
    for (unsigned effect = 0; effect < 16; ++effect) {
        for (unsigned parameter = 0; parameter < 256; ++parameter) {
            const TickRule rule = tickRuleFor(static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(parameter));
            unsigned bits = 0;
            if (rule.volume != VolumeAct::none)
                bits |= movesVolumeBit;
            if (rule.everyTick)
                bits |= actsEveryTickBit;
            if (!plainEffects(1U << effect))
                bits |= walkedBit;
            if (effect == kSetSpeed)
                bits |= speedBit;
            kinds[effect << 8 | parameter] = static_cast<std::uint8_t>(bits);
        }
    }
    return kinds;
}();

// What a cell of each kind adds to its row's facts in channel 0.
constexpr std::array<std::uint64_t, 64> kCellFacts = [] {
    std::array<std::uint64_t, 64> facts{};
    for (unsigned kind = 0; kind < facts.size(); ++kind) {
        const bool note = (kind & noteBit) != 0;
        const bool sample = (kind & sampleBit) != 0;
        std::uint64_t& cell = facts[kind];
        cell = rowFactBit(filledFact);
        if (sample)
            cell |= rowFactBit(withSampleFact);
        if (sample && !note)
            cell |= rowFactBit(sampleAloneFact);
        if (!sample && note)
            cell |= rowFactBit(withoutSampleFact);
        if ((kind & movesVolumeBit) != 0)
            cell |= rowFactBit(movesVolumeFact);
        if ((kind & actsEveryTickBit) != 0)
            cell |= rowFactBit(actsEveryTickFact);
        if ((kind & walkedBit) != 0)
            cell |= rowFactBit(walkedFact);
        if ((kind & speedBit) != 0)
            cell |= rowFactBit(speedFact);
    }
    return facts;
}();

// A cell that is not empty, by its word (modCellWord).
std::uint64_t cellFacts(std::uint32_t word)
{
    const unsigned kind = kEffectKinds[modWordEffectAndParameter(word)] |
                          (modWordHasNote(word) ? unsigned{noteBit} : 0U) |
                          (modWordHasSample(word) ? unsigned{sampleBit} : 0U);
    return kCellFacts[kind];
}

// What the cells of a row hold (RowFact), without a branch on whether a cell
// is empty: which way it goes is as good as random.
template <std::size_t fixedChannels>
std::uint64_t rowFactsOf(const std::uint8_t* cells, std::size_t channels)
{
    std::uint64_t held = 0;
    for (std::size_t c = 0; c < (fixedChannels != 0 ? fixedChannels : channels); ++c, cells += kModCellSize) {
        const std::uint32_t word = modCellWord(cells);
        held |= (word != 0 ? cellFacts(word) : 0) << c;
    }
    return held;
}

// Whether a row's cells are all empty, as about a third of the rows of real
// songs are: a look at its bytes eight at a time.
template <std::size_t fixedChannels>
bool emptyRow(const std::uint8_t* cells, std::size_t channels)
{
    const std::size_t size = (fixedChannels != 0 ? fixedChannels : channels) * kModCellSize;
    std::uint64_t any = 0;
    std::size_t at = 0;
    for (; at + sizeof any <= size; at += sizeof any) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, cells + at, sizeof eight);
        any |= eight;
    }
    for (; at < size; ++at)
        any |= cells[at];
    return any == 0;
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

// A row of 8 channels without an empty cell has no free one either.
constexpr bool fullRow(std::uint64_t held, std::size_t channels)
{
    constexpr std::uint8_t allChannels = 0xFF;
    static_assert(kVornChannels == 8);
    return channels >= kVornChannels && rowFactOf(held, filledFact) == allChannels;
}

constexpr bool roomForSpeed(std::uint64_t held, std::size_t channels)
{
    return rowFactOf(held, speedFact) == 0 && !fullRow(held, channels);
}

// Few rows hold an effect the walk reads or an F, the last two facts of the
// word, or no empty cell: one test tells them from the others.
static_assert(walkedFact + 1 == speedFact && speedFact == 7);
constexpr std::uint64_t kWalkedOrSpeed = ~(rowFactBit(walkedFact) - 1);   // the bytes of both

constexpr bool fewRowsHold(std::uint64_t held, std::size_t channels)
{
    return (held & kWalkedOrSpeed) != 0 || fullRow(held, channels);
}

// A fact's byte in the word of a row's facts.
constexpr std::uint64_t factByte(RowFact fact) { return std::uint64_t{0xFF} << (8 * fact); }
// What keeps a row from only carrying the volumes on (carriesVolumesOnly),
// and what in it touches them.
constexpr std::uint64_t kNotCarried = factByte(withoutSampleFact) | factByte(sampleAloneFact);
constexpr std::uint64_t kTouchesVolumes = factByte(withSampleFact) | factByte(movesVolumeFact);

// A kept pattern's speeds before any is read from its Vorn rows.
constexpr auto kRoomForSpeeds = [] {
    std::array<RowSpeeds, kRowsPerPattern> speeds{};
    speeds.fill(kRoomForSpeed);
    return speeds;
}();

// The facts of each row of a kept pattern, worked out from its source cells
// while they are at hand; only the few rows with an F or without an empty cell
// have their speeds read from their Vorn rows, after the others. For the usual
// channel counts `fixedChannels` gives the song's at compile time, so that the
// loop over a row's cells is unrolled; 0 takes it from the song.
template <std::size_t fixedChannels>
void keepRowFacts(KeptSong& kept, int pattern, const std::uint8_t* cells, const VornPattern& made)
{
    const std::size_t channels = fixedChannels != 0 ? fixedChannels : kept.source.channels;
    // The patterns are kept in the order of their slots.
    const std::size_t first = kept.notes.size();
    kept.notes.resize(first + kRowsPerPattern);
    RowNotes* notes = &kept.notes[first];
    // A bit a row, and the facts of all its rows at once.
    static_assert(kRowsPerPattern == 64);
    std::uint64_t notPlain = 0;
    std::uint64_t speedsToRead = 0;
    std::uint64_t allRows = 0;
    PatternRows rows{~std::uint64_t{0}, 0};
    for (std::size_t row = 0; row < kRowsPerPattern; ++row, cells += channels * kModCellSize) {
        // An empty row holds no fact, as its notes start: it only carries
        // the volumes on.
        if (emptyRow<fixedChannels>(cells, channels))
            continue;
        const std::uint64_t held = rowFactsOf<fixedChannels>(cells, channels);
        notes[row] = notesOf(held);
        allRows |= held;
        // Few rows hold a note without a sample number or a sample number alone.
        if ((held & kNotCarried) != 0)
            rows.volumesOnly &= ~(std::uint64_t{1} << row);
        rows.touchVolumes |= std::uint64_t{(held & kTouchesVolumes) != 0} << row;
        if (fewRowsHold(held, channels)) [[unlikely]] {
            const std::uint64_t bit = std::uint64_t{1} << row;
            if (rowFactOf(held, walkedFact) != 0)
                notPlain |= bit;
            if (!roomForSpeed(held, channels))
                speedsToRead |= bit;
        }
    }
    kept.followed |= rowFactOf(allRows, withoutSampleFact);
    kept.rows.push_back(rows);
    // A pattern's rows are the bits of its word, as storedRowOf places them.
    kept.plainRows.rows[static_cast<std::size_t>(kept.source.slot[pattern])] &= ~notPlain;
    kept.speeds.insert(kept.speeds.end(), kRoomForSpeeds.begin(), kRoomForSpeeds.end());
    RowSpeeds* speeds = &kept.speeds[first];
    for (std::uint64_t left = speedsToRead; left != 0; left &= left - 1) {
        const auto row = static_cast<std::size_t>(std::countr_zero(left));
        speeds[row] = rowSpeedsOf(&made.cells[row * kVornChannels]);
    }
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
    kept.rows.reserve(patterns);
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
