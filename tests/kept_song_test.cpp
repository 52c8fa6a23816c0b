// The facts the pattern stage keeps of each row the song can play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "convert/cell_translation.h"
#include "convert/conversion_state.h"
#include "convert/kept_song.h"

using namespace dod2izu;

namespace {

// Every few cells empty, the others of any bytes, the last rows of each
// pattern full, so that an 8-channel row has no empty cell.
std::vector<std::uint8_t> cellsOf(std::size_t channels, std::uint32_t& seed)
{
    // The vector starts out as zeros, so a cell that the loop skips is an empty one: no period,
    // sample, effect or parameter.
    std::vector<std::uint8_t> cells(kRowsPerPattern * channels * kModCellSize);
    for (std::size_t at = 0; at < cells.size(); at += kModCellSize) {
        // The step wraps modulo 2^32. The seed moves on before the choice to skip, so an empty
        // cell uses up a step too, and the caller's seed carries on from one pattern to the next,
        // which gives each pattern other cells.
        seed = seed * 1664525U + 1013904223U;
        // Dividing the byte offset by the size of a row gives the row: with 3 channels of 4-byte
        // cells, offset 40 is in row 3. The last eight rows are never skipped.
        const bool lastRows = at / (channels * kModCellSize) >= kRowsPerPattern - 8;
        if (!lastRows && seed % 3 == 0)
            continue;
        // Byte 0 takes the lowest eight bits of the seed, byte 3 the highest.
        for (std::size_t byte = 0; byte < kModCellSize; ++byte)
            cells[at + byte] = static_cast<std::uint8_t>(seed >> (8 * byte));
    }
    return cells;
}

// What the cells of a row say of themselves, one channel at a time.
RowNotes notesOf(const std::uint8_t* cells, std::size_t channels)
{
    RowNotes notes;
    for (std::size_t c = 0; c < channels; ++c) {
        const ModCell cell = decodeModCell(cells + c * kModCellSize);
        // Channel c owns bit c, so channel 0 is 0x01 and channel 7 is 0x80. Eight channels fill
        // the byte, and a ninth would be lost in the cast.
        const auto bit = static_cast<std::uint8_t>(1U << c);
        if (cell.sample != 0)
            notes.withSample |= bit;
        // A cell with sample 5 and no period sets its bit in both withSample and sampleAlone. One
        // with period 428 and no sample sets only withoutSample among these three masks, and one
        // with neither sets none of them.
        if (cell.sample != 0 && cell.period == 0)
            notes.sampleAlone |= bit;
        if (cell.sample == 0 && cell.period != 0)
            notes.withoutSample |= bit;
        const TickRule& rule = tickRuleOf(cell.effect, cell.parameter);
        if (rule.volume != VolumeAct::none)
            notes.movesVolume |= bit;
        if (rule.everyTick)
            notes.actsEveryTick |= bit;
    }
    return notes;
}

// Gathers the effects of a row into a mask, one bit for each effect number, and leaves the verdict
// to plainEffects. A row of empty cells gives the mask 0.
bool plainRow(const std::uint8_t* cells, std::size_t channels)
{
    unsigned effects = 0;
    for (std::size_t c = 0; c < channels; ++c) {
        const ModCell cell = decodeModCell(cells + c * kModCellSize);
        // A cell that holds only a note still counts, as effect 0, and sets bit 0. A wholly empty
        // cell sets nothing, so the two differ in the mask.
        if (cell.period != 0 || cell.sample != 0 || cell.effect != 0 || cell.parameter != 0)
            effects |= 1U << cell.effect;
    }
    return plainEffects(effects);
}

// Each kept row's notes as its cells say, its plainness as their effects
// say, and its speeds as the Vorn row made of it says, for cells of every
// kind in modules of several channel counts and either effect table.
TEST(KeptSong, RowFactsAsTheCellsAndTheirVornRowsSay)
{
    constexpr int kPatterns = 24;
    for (const ModKind kind : {ModKind::tagged, ModKind::fifteenSample}) {
        for (const std::size_t channels : {std::size_t{3}, std::size_t{4}, std::size_t{6}, std::size_t{8}}) {
            SCOPED_TRACE(testing::Message() << channels << " channels, kind " << static_cast<int>(kind));
            // Each pairing of kind and channel count gets a fresh state, while the patterns within
            // it share that state, as convertCell is handed it for cell after cell.
            auto state = std::make_unique<ConversionState>();
            state->layout.kind = kind;
            state->layout.channels = channels;
            // The same product as the size of the vector that cellsOf returns, so the layout and
            // the source bytes agree.
            state->layout.patternSize = kRowsPerPattern * channels * kModCellSize;
            ModHeader header{};
            header.songLength = kPatterns;
            // Position n plays pattern n, which puts all 24 patterns within the song. The facts
            // are kept for rows the song can play, so a pattern left out of the orders could not
            // be looked up below.
            for (int position = 0; position < kPatterns; ++position)
                header.orders[position] = static_cast<std::uint8_t>(position);
            KeptSong kept;
            startKeeping(header, state->layout, kept);

            // A fixed seed makes a failure repeat with the same cells on the next run.
            std::uint32_t seed = 1;
            // The source cells outlive the conversion loop because the second loop works out the
            // expected facts from them.
            std::vector<std::vector<std::uint8_t>> sources;
            for (int pattern = 0; pattern < kPatterns; ++pattern) {
                sources.push_back(cellsOf(channels, seed));
                VornPattern made{};
                state->cursor.pattern = pattern;
                for (std::size_t row = 0; row < kRowsPerPattern; ++row) {
                    state->cursor.row = static_cast<int>(row);
                    // Channels that the module lacks must hold kEmptyCell, not the zeros of
                    // made{}. With 3 channels, the cells from index 3 on in each row keep this
                    // value.
                    std::fill_n(&made.cells[row * kVornChannels], kVornChannels, kEmptyCell);
                    for (std::size_t c = 0; c < channels; ++c) {
                        // The cursor is set by hand to pattern, row and channel before each call,
                        // since the test calls convertCell directly and has no pattern stage to
                        // move it.
                        state->cursor.channel = static_cast<int>(c);
                        const std::uint8_t* source = &sources.back()[(row * channels + c) * kModCellSize];
                        convertCell(*state, effectRulesOf(kind), source, made.cells[row * kVornChannels + c]);
                    }
                }
                // Called only once all rows of the pattern are converted, as it takes the source
                // bytes and the finished Vorn cells together.
                keepPattern(kept, pattern, sources.back().data(), made);
            }

            for (int pattern = 0; pattern < kPatterns; ++pattern) {
                for (std::size_t row = 0; row < kRowsPerPattern; ++row) {
                    SCOPED_TRACE(testing::Message() << "pattern " << pattern << " row " << row);
                    const std::uint8_t* cells = &sources[pattern][row * channels * kModCellSize];
                    // One index serves notes, plainRows and speeds alike, so the three are read
                    // for the same stored row.
                    const std::size_t at = storedRowOf(kept.source, pattern, static_cast<int>(row));
                    const RowNotes expected = notesOf(cells, channels);
                    const RowNotes& notes = kept.notes[at];
                    EXPECT_EQ(notes.withSample, expected.withSample);
                    EXPECT_EQ(notes.withoutSample, expected.withoutSample);
                    EXPECT_EQ(notes.sampleAlone, expected.sampleAlone);
                    EXPECT_EQ(notes.movesVolume, expected.movesVolume);
                    EXPECT_EQ(notes.actsEveryTick, expected.actsEveryTick);
                    // Only whether the count is above zero is compared, not how far the run of
                    // plain rows goes.
                    EXPECT_EQ(plainFrom(kept.plainRows, at) > 0, plainRow(cells, channels));
                    // The expected speeds come from the Vorn row read back out of the kept song,
                    // not from the module's cells.
                    const RowSpeeds speeds = rowSpeedsOf(keptVornRow(kept, pattern, static_cast<int>(row)));
                    EXPECT_EQ(kept.speeds[at].own, speeds.own);
                    EXPECT_EQ(kept.speeds[at].fits, speeds.fits);
                    EXPECT_EQ(kept.speeds[at].continues, speeds.continues);
                }
            }
        }
    }
}

} // namespace
