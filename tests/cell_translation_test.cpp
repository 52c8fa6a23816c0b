/*
 * Checks how four source bytes become a three-byte target cell: the period is looked up as a note,
 * the sample is taken from the cell or recalled for the channel, and the effect turns into a
 * command letter and a value. Most cell tests build their input with modCell, set the cursor of a
 * fresh state and compare the converted bytes with values written out here. What outlasts a cell
 * sits in that state: the last sample of each channel and the break row of each pattern. Tests
 * about this memory therefore send several cells through one state, and their order matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "convert/cell_translation.h"
#include "convert/conversion_state.h"

using namespace dod2izu;

namespace {

using Cell = std::array<std::uint8_t, 3>;

// The source cell bytes for a period, a sample number, an effect and its parameter.
std::array<std::uint8_t, 4> modCell(std::uint16_t period, std::uint8_t sample, std::uint8_t effect = 0,
                                    std::uint8_t parameter = 0)
{
    // The sample number is split, its high nibble going above the period's top bits and its low
    // nibble above the effect. Period 428 (0x1AC), sample 18 (0x12) and effect 0xA give 11 AC 2A.
    // The period must stay below 0x1000 and the effect below 0x10, or they run into the sample's
    // bits.
    return {static_cast<std::uint8_t>((sample & 0xF0) | (period >> 8)), static_cast<std::uint8_t>(period),
            static_cast<std::uint8_t>((sample << 4) | effect), parameter};
}

Cell toArray(const VornCell& cell) { return {cell.bytes[0], cell.bytes[1], cell.bytes[2]}; }

// Converts one cell into an empty target cell, as the pattern walk hands it over.
Cell convert(ConversionState& state, const std::array<std::uint8_t, 4>& source)
{
    // The effect rules follow the layout kind held in the state, so a test that wants the other
    // table sets the kind before calling.
    VornCell target = kEmptyCell;
    convertCell(state, effectRulesOf(state.layout.kind), source.data(), target);
    return toArray(target);
}

std::unique_ptr<ConversionState> freshState()
{
    auto state = std::make_unique<ConversionState>();
    // The break tests count on these defaults: an entry no break has written must read 63.
    setVornHeaderDefaults(state->vornHeader);
    state->cursor.pattern = 0;
    return state;
}

// The index is the note, twelve to a row, and each row starts at half the period of the one
// before. The closing 0 stands at 60, the note given for periods below 56.
constexpr std::uint16_t kPeriods[61] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 912,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56,
    0,
};

} // namespace

TEST(PeriodToNote, EveryTableEntryAndTheGapsAboveAndBelowIt)
{
    // The first entry that isn't above the period decides: 428 and 429 give note 24, while 427
    // falls through to 404 and gives 25. Neighbouring entries are at least 3 apart, so one step up
    // or down never lands on another entry.
    for (int note = 0; note < 60; ++note) {
        SCOPED_TRACE(note);
        const std::uint16_t period = kPeriods[note];
        EXPECT_EQ(periodToNote(period), note);
        // Just above an entry (below the next lower note's period) still gives this note,
        // just below it the next higher note.
        EXPECT_EQ(periodToNote(static_cast<std::uint16_t>(period + 1)), note);
        EXPECT_EQ(periodToNote(static_cast<std::uint16_t>(period - 1)), note + 1);
    }
}

TEST(PeriodToNote, BetweenEntriesAndBeyondBothEnds)
{
    // Nothing is rounded to the nearest entry: 452 is one short of 453 (note 23) and still gives
    // 24.
    const std::pair<int, int> cases[] = {
        {1700, 1}, {429, 24}, {440, 24}, {452, 24}, {57, 59}, {56, 59},
        {0xFFF, 0}, {0xFFFF, 0}, {1713, 0}, {1712, 0}, {55, 60}, {40, 60}, {1, 60}, {0, 60},
    };
    for (const auto& [period, note] : cases) {
        SCOPED_TRACE(period);
        EXPECT_EQ(periodToNote(static_cast<std::uint16_t>(period)), note);
    }
}

TEST(ConvertCell, NotesSamplesAndTheRememberedSample)
{
    struct Case {
        const char* what;
        std::array<std::uint8_t, 4> source;
        std::uint8_t lastBefore;
        Cell expected;
        std::uint8_t lastAfter;
    };
    // Byte 0 holds the note times 4 plus bits 5-4 of the sample index, which is the sample number
    // less 1; byte 1 holds the index's low nibble and then the command. Note 24 with sample 18 has
    // index 17 (0x11), so byte 0 is 0x60 + 1 and byte 1 starts with 1. Without a note byte 0 is
    // 0xFC, and a low nibble of F with value 0 means no command. A dropped note still keeps its
    // effect, and a sample without a period isn't remembered.
    const Case cases[] = {
        {"note with sample 1", modCell(428, 1), 0, {0x60, 0x0F, 0x00}, 1},
        {"note takes the remembered sample", modCell(428, 0), 3, {0x60, 0x2F, 0x00}, 3},
        {"a new sample replaces the remembered one", modCell(428, 7), 3, {0x60, 0x6F, 0x00}, 7},
        {"note dropped: never a sample", modCell(428, 0), 0, {0xFC, 0x0F, 0x00}, 0},
        {"sample without period changes nothing", modCell(0, 5), 3, {0xFC, 0x0F, 0x00}, 3},
        {"sample without period on a fresh channel", modCell(0, 5), 0, {0xFC, 0x0F, 0x00}, 0},
        {"lowest note, index 17", modCell(1712, 18), 0, {0x01, 0x1F, 0x00}, 18},
        {"index 32: bits 5-4 in byte 0", modCell(856, 33), 0, {0x32, 0x0F, 0x00}, 33},
        {"note 60, index 63", modCell(40, 64), 0, {0xF3, 0xFF, 0x00}, 64},
        {"note 60, index 63, O F5", modCell(40, 64, 0xF, 0x06), 0, {0xF3, 0xFE, 0xF5}, 64},
        {"command keeps the index nibble", modCell(428, 18, 0xA, 0x08), 0, {0x61, 0x17, 0x08}, 18},
        {"no command keeps the index nibble", modCell(428, 18, 0x8, 0x55), 0, {0x61, 0x1F, 0x00}, 18},
        {"remembered sample with a command", modCell(428, 0, 0x1, 0x10), 16, {0x60, 0xF0, 0x10}, 16},
        {"effect without a note", modCell(0, 0, 0x0, 0x37), 2, {0xFC, 0x0B, 0x37}, 2},
        {"effect on a dropped note", modCell(428, 0, 0xC, 0x20), 0, {0xFC, 0x0D, 0x80}, 0},
        {"effect with a sample but no period", modCell(0, 9, 0x3, 0x05), 2, {0xFC, 0x02, 0x05}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto state = freshState();
        state->cursor.channel = 5;
        state->cursor.lastSample[5] = c.lastBefore;
        EXPECT_EQ(convert(*state, c.source), c.expected);
        EXPECT_EQ(state->cursor.lastSample[5], c.lastAfter);
        // Only the current channel's entry is ever touched.
        for (int other = 0; other < 8; ++other) {
            if (other != 5) {
                EXPECT_EQ(state->cursor.lastSample[other], 0);
            }
        }
    }
}

TEST(ConvertCell, EachChannelRemembersItsOwnSample)
{
    // One state serves all four cells. Channel 0 remembers sample 2, which channel 1 can't use, so
    // its note is dropped. The 5 without a period doesn't replace the 2, and the last note (36, so
    // 0x90) still comes out with index 1.
    auto state = freshState();
    state->cursor.channel = 0;
    EXPECT_EQ(convert(*state, modCell(428, 2)), (Cell{0x60, 0x1F, 0x00}));
    state->cursor.channel = 1;
    EXPECT_EQ(convert(*state, modCell(428, 0)), (Cell{0xFC, 0x0F, 0x00}));
    state->cursor.channel = 0;
    state->cursor.row = 1;
    EXPECT_EQ(convert(*state, modCell(0, 5)), (Cell{0xFC, 0x0F, 0x00}));
    state->cursor.row = 2;
    EXPECT_EQ(convert(*state, modCell(214, 0)), (Cell{0x90, 0x1F, 0x00}));
}

TEST(ConvertCell, EveryEffectOfTheTable)
{
    struct Case {
        std::uint8_t effect;
        std::uint8_t parameter;
        char letter;
        std::uint8_t value;
    };
    // Volumes are multiplied by 4 and held at 255: 0x3F gives 0xFC, and 0x40 would give 256 and
    // becomes 0xFF. Speeds are stored less 1 under 0xF0, so 6 gives 0xF5. The E Cx values come out
    // with their lowest bit set, 2 as 3 and 0 as 1. Effect 0 with parameter 0 is no command,
    // whereas 1 with 0 stays an A.
    const Case cases[] = {
        {0x0, 0x37, 'L', 0x37}, {0x0, 0x00, 'P', 0x00}, {0x0, 0xFF, 'L', 0xFF},
        {0x1, 0x00, 'A', 0x00}, {0x1, 0x20, 'A', 0x20}, {0x2, 0xFF, 'B', 0xFF}, {0x3, 0x01, 'C', 0x01},
        {0x4, 0x8F, 'D', 0x8F}, {0x7, 0x44, 'K', 0x44}, {0x9, 0x10, 'M', 0x10},
        // Volume slides: up (high nibble) wins over down.
        {0x5, 0x34, 'G', 0x03}, {0x5, 0x00, 'H', 0x00}, {0x6, 0x04, 'H', 0x04}, {0x6, 0xF0, 'G', 0x0F},
        {0xA, 0x30, 'G', 0x03}, {0xA, 0x04, 'H', 0x04}, {0xA, 0x34, 'G', 0x03}, {0xA, 0x0F, 'H', 0x0F},
        {0x8, 0x80, 'P', 0x00}, {0x8, 0x00, 'P', 0x00}, {0xB, 0x05, 'P', 0x00}, {0xB, 0x00, 'P', 0x00},
        {0xC, 0x00, 'N', 0x00}, {0xC, 0x01, 'N', 0x04}, {0xC, 0x10, 'N', 0x40}, {0xC, 0x3F, 'N', 0xFC},
        {0xC, 0x40, 'N', 0xFF}, {0xC, 0x41, 'N', 0xFF}, {0xC, 0xFF, 'N', 0xFF},
        {0xD, 0x00, 'P', 0x00}, {0xD, 0x32, 'P', 0x00},
        {0xE, 0x00, 'P', 0x00}, {0xE, 0x0F, 'P', 0x00}, {0xE, 0x10, 'O', 0x40}, {0xE, 0x1F, 'O', 0x4F},
        {0xE, 0x23, 'O', 0x53}, {0xE, 0x35, 'P', 0x00}, {0xE, 0x47, 'P', 0x00}, {0xE, 0x51, 'P', 0x00},
        {0xE, 0x62, 'P', 0x00}, {0xE, 0x73, 'P', 0x00}, {0xE, 0x84, 'P', 0x00}, {0xE, 0x93, 'O', 0xD3},
        {0xE, 0x9F, 'O', 0xDF}, {0xE, 0xA5, 'O', 0x65}, {0xE, 0xB2, 'O', 0x72}, {0xE, 0xC3, 'O', 0x03},
        {0xE, 0xC2, 'O', 0x03}, {0xE, 0xC0, 'O', 0x01}, {0xE, 0xCF, 'O', 0x0F}, {0xE, 0xD1, 'P', 0x00},
        {0xE, 0xE2, 'P', 0x00}, {0xE, 0xF3, 'P', 0x00},
        // Speeds 1 to 16 as they are, faster ones as 16; the stop and a tempo have no Vorn form.
        {0xF, 0x01, 'O', 0xF0}, {0xF, 0x06, 'O', 0xF5}, {0xF, 0x10, 'O', 0xFF}, {0xF, 0x11, 'O', 0xFF},
        {0xF, 0x1F, 'O', 0xFF}, {0xF, 0x00, 'P', 0x00}, {0xF, 0x20, 'P', 0x00}, {0xF, 0x7D, 'P', 0x00},
        {0xF, 0xFF, 'P', 0x00},
    };
    for (const Case& c : cases) {
        // The bytes are widened to int because a stream would print them as characters.
        SCOPED_TRACE(::testing::Message() << std::hex << int{c.effect} << ' ' << int{c.parameter});
        auto state = freshState();
        const Cell expected{0xFC, static_cast<std::uint8_t>(c.letter - 'A'), c.value};
        EXPECT_EQ(convert(*state, modCell(0, 0, c.effect, c.parameter)), expected);
    }
}

TEST(ConvertCell, InAFifteenSampleModuleEveryFButF00IsASpeed)
{
    // Its trackers had no tempo: F20 and up are speeds, above 16 as 16.
    const std::pair<std::uint8_t, Cell> cases[] = {
        {0x01, {0xFC, 0x0E, 0xF0}}, {0x10, {0xFC, 0x0E, 0xFF}}, {0x1F, {0xFC, 0x0E, 0xFF}}, {0x20, {0xFC, 0x0E, 0xFF}},
        {0x7D, {0xFC, 0x0E, 0xFF}}, {0xFF, {0xFC, 0x0E, 0xFF}}, {0x00, {0xFC, 0x0F, 0x00}},
    };
    for (const auto& [parameter, expected] : cases) {
        SCOPED_TRACE(int{parameter});
        auto state = freshState();
        state->layout.kind = ModKind::fifteenSample;
        EXPECT_EQ(convert(*state, modCell(0, 0, 0xF, parameter)), expected);
    }
}

// The unrolling takes a row without an F to set no speed of its own: no other
// effect, with any parameter, in either table, may become a Vorn speed command.
TEST(ConvertCell, OnlyAnFBecomesASpeed)
{
    for (const ModKind kind : {ModKind::tagged, ModKind::fifteenSample}) {
        auto state = freshState();
        state->layout.kind = kind;
        for (std::uint8_t effect = 0; effect < kSetSpeed; ++effect) {
            for (int parameter = 0; parameter <= 0xFF; ++parameter) {
                // The target is emptied for each cell, so an earlier result can't show in a later
                // one. An O alone doesn't make a speed: in the table above E 9F gives O DF, while
                // speeds take O F0 to O FF.
                VornCell made = kEmptyCell;
                const auto source = modCell(0, 0, effect, static_cast<std::uint8_t>(parameter));
                convertCell(*state, effectRulesOf(kind), source.data(), made);
                EXPECT_FALSE(isVornSpeed(made)) << int{effect} << ' ' << parameter;
            }
        }
    }
}

TEST(ConvertVolumeSlide, HighNibbleGivesGLowNibbleGivesH)
{
    // With both nibbles set the low one is lost, so 0x34 gives G 3. Zero is still an H with value
    // 0, not a missing command.
    const std::tuple<int, char, int> cases[] = {
        {0x00, 'H', 0}, {0x04, 'H', 4}, {0x0F, 'H', 15}, {0x10, 'G', 1}, {0x30, 'G', 3}, {0x34, 'G', 3}, {0xFF, 'G', 15},
    };
    for (const auto& [parameter, letter, value] : cases) {
        SCOPED_TRACE(parameter);
        const VornCommand command = convertVolumeSlide(static_cast<std::uint8_t>(parameter));
        EXPECT_EQ(command.letter, letter);
        EXPECT_EQ(command.value, value);
    }
}

TEST(ConvertCell, PatternBreakRecordsTheRowOfTheCurrentPattern)
{
    struct Case {
        int pattern;                   // from 0, as the break rows are
        int row;
    };
    // A break on row 0 must be stored as 0 and not pass for an unset entry. 127 is the last entry
    // of the table, and row 63 there equals the default.
    const Case cases[] = {{0, 17}, {0, 0}, {2, 40}, {127, 5}, {127, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pattern " << c.pattern << " row " << c.row);
        auto state = freshState();
        state->cursor.pattern = c.pattern;
        state->cursor.row = c.row;
        EXPECT_EQ(convert(*state, modCell(0, 0, 0xD, 0x00)), (Cell{0xFC, 0x0F, 0x00}));
        for (int entry = 0; entry < 128; ++entry)
            EXPECT_EQ(state->vornHeader.breakRows[entry], entry == c.pattern ? c.row : 63) << "entry " << entry;
    }
}

TEST(ConvertCell, TheFirstBreakOfAPatternEndsIt)
{
    auto state = freshState();
    state->cursor.pattern = 1;
    // Playing never gets past the first break, so row 10 has to stand. The second cell shares that
    // row; the one on row 20 is what would show an overwrite.
    for (const auto& [row, channel] : {std::pair{10, 3}, std::pair{10, 0}, std::pair{20, 6}}) {
        state->cursor.row = row;
        state->cursor.channel = channel;
        const std::uint8_t parameter = static_cast<std::uint8_t>(row);  // the jump target is dropped
        convert(*state, modCell(428, 1, 0xD, parameter));
    }
    EXPECT_EQ(state->vornHeader.breakRows[1], 10);
    EXPECT_EQ(state->vornHeader.breakRows[0], 63);
    EXPECT_EQ(state->vornHeader.breakRows[2], 63);
}

TEST(ConvertCell, ABreakBeyondTheTableWritesNothing)
{
    for (const int pattern : {128, 199, 255}) {
        SCOPED_TRACE(pattern);
        auto state = freshState();
        state->cursor.pattern = pattern;
        state->cursor.row = 9;
        // The copy is taken after the cursor is set, since the cursor is part of the state. The
        // cell below has neither period nor sample, so no remembered sample changes and the two
        // copies can be compared byte for byte.
        const std::vector<std::uint8_t> before(reinterpret_cast<const std::uint8_t*>(state.get()),
                                               reinterpret_cast<const std::uint8_t*>(state.get()) + sizeof *state);
        EXPECT_EQ(convert(*state, modCell(0, 0, 0xD, 0x00)), (Cell{0xFC, 0x0F, 0x00}));
        const std::vector<std::uint8_t> after(reinterpret_cast<const std::uint8_t*>(state.get()),
                                              reinterpret_cast<const std::uint8_t*>(state.get()) + sizeof *state);
        // Neither the table nor anything around it in the state.
        EXPECT_TRUE(before == after);
    }
}
