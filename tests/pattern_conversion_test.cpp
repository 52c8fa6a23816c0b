// The pattern walk, driven through whole conversions of modules built here.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "module_builder.h"
#include "engine_support.h"
#include "vorn_expectations.h"

namespace {

constexpr std::size_t kHeaderBytes = kVornHeaderBytes;
constexpr std::size_t kPatternBytes = kVornPatternBytes;
using Cell = std::array<std::uint8_t, 3>;
// The note field is 63, all six bits set (0xFC = 63 * 4), where noteCell puts note * 4; the low
// nibble 0x0F means no command, as there.
constexpr Cell kEmpty{0xFC, 0x0F, 0x00};

Cell cellAt(const std::vector<std::uint8_t>& vrn, int pattern, int row, int channel)
{
    // Rows of eight channels at three bytes a cell: pattern 1, row 2, channel 3 is at header +
    // 1536 + 19 * 3. Past the end {0, 0, 0} comes back, which equals neither kEmpty nor a noteCell
    // result, so a short target fails the comparison instead of being read outside its bounds.
    const std::size_t at = kHeaderBytes + pattern * kPatternBytes + (row * 8 + channel) * 3;
    if (at + 3 > vrn.size())
        return {0, 0, 0};
    return {vrn[at], vrn[at + 1], vrn[at + 2]};
}

// A note with a sample and no command.
Cell noteCell(int note, int sampleIndex)
{
    // The sample index is split over two bytes: note 12 with sample 22 gives 12 * 4 + 1 = 0x31,
    // then 0x6F. The index must stay below 64 to leave the note bits alone.
    return {static_cast<std::uint8_t>(note * 4 + (sampleIndex >> 4)),
            static_cast<std::uint8_t>(((sampleIndex & 0x0F) << 4) | 0x0F), 0x00};
}

// Periods that stand exactly in the period table, with their note numbers.
constexpr std::pair<std::uint16_t, int> kNotes[] = {{1712, 0}, {856, 12}, {428, 24}, {214, 36}, {107, 48}};

std::vector<std::uint8_t> markerData(std::size_t size)
{
    std::vector<std::uint8_t> data(size);
    // 3, 10, 17 and so on, modulo 256: neighbours differ, so data that arrives shifted by a byte
    // does not match.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return data;
}

} // namespace

TEST(PatternConversion, FourChannelSourceLeavesChannelsFourToSevenEmpty)
{
    ModuleBuilder module;
    for (int row = 0; row < 64; ++row)
        for (int channel = 0; channel < 4; ++channel)
            module.cell(0, row, channel, 428, static_cast<std::uint8_t>(channel + 1));
    const Converted out = convert(module.bytes());
    ASSERT_EQ(out.vrn.size(), kHeaderBytes + kPatternBytes);
    for (int row = 0; row < 64; ++row) {
        for (int channel = 0; channel < 8; ++channel) {
            // Source sample numbers start at 1 and target indexes at 0, so sample channel + 1
            // becomes index channel.
            const Cell expected = channel < 4 ? noteCell(24, channel) : kEmpty;
            EXPECT_EQ(cellAt(out.vrn, 0, row, channel), expected) << "row " << row << " channel " << channel;
        }
    }
}

TEST(PatternConversion, EightChannelSourceFillsAllChannels)
{
    ModuleBuilder module("8CHN", 8);
    module.order(1, 1);
    // Each cell's values come from its position, so a swap of neighbouring channels shows. Pattern
    // 1, row 2, channel 3 takes kNotes[6 % 5], period 856 and note 12, and sample index (3 + 16 +
    // 3) % 31 = 22. Indexes above 15 also use the high sample bits.
    auto periodIndex = [](int pattern, int row, int channel) { return (pattern + row + channel) % 5; };
    auto sampleIndex = [](int pattern, int row, int channel) { return (pattern * 3 + row * 8 + channel) % 31; };
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < 8; ++channel)
                module.cell(pattern, row, channel, kNotes[periodIndex(pattern, row, channel)].first,
                            static_cast<std::uint8_t>(sampleIndex(pattern, row, channel) + 1));
    // Sample data right after the patterns shows that exactly 2 x 2048 bytes were read.
    module.sample(1).data = markerData(100);

    const Converted out = convert(module.bytes());
    ASSERT_EQ(out.vrn.size(), kHeaderBytes + 2 * kPatternBytes + 100);
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < 8; ++channel)
                EXPECT_EQ(cellAt(out.vrn, pattern, row, channel),
                          noteCell(kNotes[periodIndex(pattern, row, channel)].second, sampleIndex(pattern, row, channel)))
                    << "pattern " << pattern << " row " << row << " channel " << channel;
    EXPECT_EQ(std::vector<std::uint8_t>(out.vrn.end() - 100, out.vrn.end()), markerData(100));
}

TEST(PatternConversion, PatternCountComesFromTheHighestOrderEntry)
{
    struct Case {
        std::vector<std::pair<int, std::uint8_t>> orders;   // position, pattern
        int patterns;
        std::string lastLine;                               // written out by hand where given
    };
    // The count is the highest entry plus one, wherever it stands: 200 at position 60 gives 201
    // although 7 follows, and an order list left as built gives 1.
    const Case cases[] = {
        {{}, 1, "patterns :        1,     1536 bytes\r"},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 1}}, 3, "patterns :        3,     4608 bytes\r"},
        {{{127, 4}}, 5, ""},
        {{{0, 2}, {60, 200}, {61, 7}}, 201, ""},
        {{{9, 255}}, 256, "patterns :      256,   393216 bytes\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns);
        ModuleBuilder module;
        for (const auto& [position, pattern] : c.orders)
            module.order(position, pattern);

        const Converted bare = convert(module.bytes());
        EXPECT_EQ(bare.run.status, 0);
        EXPECT_EQ(bare.vrn.size(), kHeaderBytes + kPatternBytes * c.patterns);
        std::string progress = "converting 4 channel M.K...\r\n\n";
        for (int p = 1; p <= c.patterns; ++p)
            progress += patternLine(p, static_cast<long>(kPatternBytes) * p);
        // One character more than the progress is compared: a newline must follow the last pattern
        // line.
        EXPECT_EQ(bare.run.output.substr(0, progress.size() + 1), progress + "\n");
        if (!c.lastLine.empty()) {
            // The literal checks the helper patternLine as well, which would otherwise be the sole
            // source of the expected line.
            EXPECT_EQ(progress.substr(progress.size() - c.lastLine.size()), c.lastLine);
        }

        // Exactly patterns x 1024 bytes read: the sample data that follows arrives intact.
        module.sample(1).data = markerData(300);
        const Converted marked = convert(module.bytes());
        ASSERT_EQ(marked.vrn.size(), kHeaderBytes + kPatternBytes * c.patterns + 300);
        EXPECT_EQ(std::vector<std::uint8_t>(marked.vrn.end() - 300, marked.vrn.end()), markerData(300));
    }
}

TEST(PatternConversion, RememberedSampleCarriesIntoTheNextPattern)
{
    ModuleBuilder module;
    module.order(1, 1);
    module.cell(0, 63, 2, 428, 4);
    module.cell(1, 0, 2, 856, 0);     // no sample: takes sample 4 from the row before
    module.cell(1, 0, 3, 856, 0);     // this channel never had a sample: dropped
    const Converted out = convert(module.bytes());
    // Sample 4 of the source is index 3 here. The next check finds it again in pattern 1: the
    // memory is kept per channel and not cleared between patterns.
    EXPECT_EQ(cellAt(out.vrn, 0, 63, 2), noteCell(24, 3));
    EXPECT_EQ(cellAt(out.vrn, 1, 0, 2), noteCell(12, 3));
    EXPECT_EQ(cellAt(out.vrn, 1, 0, 3), kEmpty);
}

TEST(PatternConversion, BreakRowsKeepTheFirstBreakOfEachPattern)
{
    struct Break {
        int pattern, row, channel;
    };
    const Break breaks[] = {
        {0, 40, 1}, {0, 10, 0}, {0, 25, 3},   // row 10 ends the pattern
        {1, 20, 3}, {1, 20, 0},               // one row, two channels
        {127, 7, 2},                          // the last entry of the table
        {128, 3, 0}, {200, 9, 1},             // past the table: ignored
    };
    ModuleBuilder module;
    module.order(0, 0).order(1, 1).order(2, 127).order(3, 128).order(4, 200);
    for (const Break& b : breaks)
        module.cell(b.pattern, b.row, b.channel, 0, 0, 0xD, 0);

    const Converted out = convert(module.bytes());
    ASSERT_EQ(out.vrn.size(), kHeaderBytes + 201 * kPatternBytes);
    // 63, the last row, stands for a pattern without a break. The first break is the one in the
    // lowest row, not the first in the list: pattern 0 gets 10, though 40 is listed before it.
    std::vector<std::uint8_t> expectedRows(128, 63);
    expectedRows[0] = 10;
    expectedRows[1] = 20;
    expectedRows[127] = 7;
    // One byte per pattern for 128 patterns: 273 + 128 = 401, where the sample records begin.
    EXPECT_EQ(std::vector<std::uint8_t>(out.vrn.begin() + 273, out.vrn.begin() + 401), expectedRows);

    // Nothing after the table changed: 64 sample records at their defaults (no names, no data).
    std::vector<std::uint8_t> record(19, 0x00);
    // 19 zero bytes and these 13 make a record of 32; 64 records fill 2048 bytes, from 401 to the
    // end of the header at 2449.
    for (std::uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x80, 0x08, 0x00, 0x43})
        record.push_back(b);
    std::vector<std::uint8_t> records;
    for (int s = 0; s < 64; ++s)
        records.insert(records.end(), record.begin(), record.end());
    EXPECT_EQ(std::vector<std::uint8_t>(out.vrn.begin() + 401, out.vrn.begin() + kHeaderBytes), records);
}

TEST(PatternConversion, TruncatedLastPatternConvertsToEmptyCells)
{
    ModuleBuilder module;
    module.order(1, 1);
    for (int pattern = 0; pattern < 2; ++pattern)
        for (int row = 0; row < 64; ++row)
            for (int channel = 0; channel < 4; ++channel)
                module.cell(pattern, row, channel, pattern == 0 ? 428 : 856, static_cast<std::uint8_t>(pattern + 1));
    std::vector<std::uint8_t> mod = module.bytes();
    constexpr std::size_t kKeptCells = 75;           // 18 rows and 3 cells of pattern 1
    // 1084 bytes before the patterns, 1024 for pattern 0 and 300 of pattern 1, cut at a cell
    // boundary.
    mod.resize(1084 + 1024 + kKeptCells * 4);

    const Converted out = convert(mod);
    EXPECT_EQ(out.run.status, 0);
    ASSERT_EQ(out.vrn.size(), kHeaderBytes + 2 * kPatternBytes);
    for (int row = 0; row < 64; ++row) {
        for (int channel = 0; channel < 8; ++channel) {
            // Row 18, channel 2 is cell 74 and the last one kept; channel 3 is cell 75 and empty.
            const bool kept = channel < 4 && static_cast<std::size_t>(row * 4 + channel) < kKeptCells;
            EXPECT_EQ(cellAt(out.vrn, 1, row, channel), kept ? noteCell(12, 1) : kEmpty)
                << "row " << row << " channel " << channel;
        }
    }
}
