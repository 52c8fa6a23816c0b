// --unroll: the converted song plays the source's rows in the order a player
// walks them, and keeps the source's time at 50 Vorn ticks a second: a row
// lasts what brings the song's time to the source's, over several Vorn rows
// where it needs more than 16 ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "module_builder.h"
#include "playback.h"
#include "test_support.h"
#include "unrolled_song.h"
#include "vorn_expectations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kJump = 0xB, kBreak = 0xD, kExtended = 0xE, kSpeed = 0xF;

// The walk of the source as a player makes it, written out again here from
// the rules so that the converter's own walk is checked against it.

std::optional<std::vector<SourceRow>> walkSource(const Bytes& mod, int channels)
{
    const int length = mod[950] == 0 || mod[950] > 128 ? 128 : mod[950];
    auto cellAt = [&](int pattern, int row, int channel) {
        return &mod[1084 + static_cast<std::size_t>(((pattern * 64 + row) * channels + channel) * 4)];
    };
    std::bitset<128 * 64> played;
    int position = 0, row = 0, speed = 6, tempo = 125;
    int loopRow[8] = {}, loopCount[8] = {};
    std::vector<SourceRow> rows;
    while (rows.size() < 65536) {
        played.set(static_cast<std::size_t>(position * 64 + row));
        const int pattern = mod[952 + position];
        int jumpTo = -1, breakTo = -1, loopTo = -1, delay = 0;
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* cell = cellAt(pattern, row, c);
            const int effect = cell[2] & 0x0F, parameter = cell[3], x = parameter & 0x0F;
            if (effect == kSpeed && parameter >= 0x20)
                tempo = parameter;
            if (effect == kSpeed && parameter >= 1 && parameter < 0x20)
                speed = parameter;
            // A jump puts the row back to 0; the later of a jump and a break gives the row.
            if (effect == kJump) {
                jumpTo = parameter;
                breakTo = 0;
            }
            if (effect == kBreak)
                breakTo = (parameter >> 4) * 10 + x < 64 ? (parameter >> 4) * 10 + x : 0;
            if (effect == kExtended && parameter >> 4 == 6 && x == 0)
                loopRow[c] = row;
            if (effect == kExtended && parameter >> 4 == 6 && x > 0) {
                loopCount[c] = loopCount[c] == 0 ? x : loopCount[c] - 1;
                if (loopCount[c] != 0)
                    loopTo = loopRow[c];
            }
            if (effect == kExtended && parameter >> 4 == 0xE)
                delay = x;
        }
        rows.push_back({pattern, row, speed, delay, tempo});
        if (loopTo >= 0) {
            row = loopTo;
            continue;
        }
        if (jumpTo >= 0 || breakTo >= 0) {
            position = jumpTo >= 0 ? jumpTo : position + 1;
            row = breakTo >= 0 ? breakTo : 0;
            if (position >= length)
                position = 0;
        } else if (++row < 64) {
            continue;
        } else if (row = 0, ++position >= length) {
            return rows;
        }
        if (played.test(static_cast<std::size_t>(position * 64 + row)))
            return rows;
        std::fill(std::begin(loopRow), std::end(loopRow), 0);
    }
    return std::nullopt;
}

// The song of a tagged module of 4 or 8 channels, as unrolled_song.h needs it.
std::optional<SourceSong> sourceSong(const Bytes& mod, int channels)
{
    auto rows = walkSource(mod, channels);
    if (!rows)
        return std::nullopt;
    SourceSong song;
    song.rows = std::move(*rows);
    song.channels = channels;
    song.storedPatterns = *std::max_element(mod.begin() + 952, mod.begin() + 1080) + 1;
    song.cell = [bytes = std::make_shared<const Bytes>(mod), channels](int pattern, int row, int channel) {
        const std::uint8_t* cell =
            &(*bytes)[1084 + static_cast<std::size_t>(((pattern * 64 + row) * channels + channel) * 4)];
        return SourceCell{(cell[0] & 0x0F) << 8 | cell[1], (cell[0] & 0xF0) | cell[2] >> 4, cell[2] & 0x0F, cell[3]};
    };
    for (std::size_t s = 0; s < song.sampleVolumes.size(); ++s)
        song.sampleVolumes[s] = mod[20 + s * 30 + 25];
    return song;
}

// The converted song must play like the walk of its source, as unrolled_song.h tells.
UnrolledPlay expectPlaysLikeTheSource(const Bytes& mod, int channels, const Bytes& normal, const Bytes& unrolled)
{
    const auto song = sourceSong(mod, channels);
    EXPECT_TRUE(song);
    if (!song)
        return {};
    UnrolledPlay play = playUnrolled(*song, normal, unrolled);
    EXPECT_EQ(play.fault, "");
    return play;
}

struct Command {
    int pattern, row, channel;
    std::uint8_t effect, parameter;
};

struct Song {
    const char* name;
    std::vector<std::uint8_t> orders;
    std::vector<Command> commands;
    int added;                         // derived patterns written; -1: not checked
    std::vector<int> firstTicks = {};  // of the first Vorn rows played, worked out by hand
    int channels = 4;
};

void PrintTo(const Song& song, std::ostream* out) { *out << song.name; }

// Every row carries a note of its own in channel 1, so a played row tells
// which source row it is; a command on channel 1 keeps the note.
Bytes build(const Song& song)
{
    ModuleBuilder module(song.channels == 8 ? "8CHN" : "M.K.", song.channels);
    for (std::size_t p = 0; p < song.orders.size(); ++p)
        module.order(static_cast<int>(p), song.orders[p]);
    const int highest = *std::max_element(song.orders.begin(), song.orders.end());
    auto note = [&](int p, int r, std::uint8_t effect, std::uint8_t parameter) {
        static constexpr std::uint16_t kPeriods[] = {856, 808, 762, 720, 678, 640, 604, 570};
        module.cell(p, r, 0, kPeriods[r % 8], static_cast<std::uint8_t>(1 + (p * 8 + r / 8) % 31), effect, parameter);
    };
    for (int p = 0; p <= highest; ++p)
        for (int r = 0; r < 64; ++r)
            note(p, r, 0, 0);
    for (const Command& c : song.commands) {
        if (c.channel == 0)
            note(c.pattern, c.row, c.effect, c.parameter);
        else
            module.cell(c.pattern, c.row, c.channel, 0, 0, c.effect, c.parameter);
    }
    module.sample(1).data = rampData(64);
    return module.bytes();
}

// Every channel of a row slides, so the row has no cell for a speed command.
std::vector<Command> noFreeCell(int pattern, int row, int channels)
{
    std::vector<Command> commands;
    for (int c = 0; c < channels; ++c)
        commands.push_back({pattern, row, c, 0x1, 0x01});
    return commands;
}

std::vector<Command> join(std::vector<Command> a, const std::vector<Command>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pattern 0 played 16 times over, each time unchanged: one position each.
std::vector<Command> wholePatternLoop() { return {{0, 0, 1, kExtended, 0x60}, {0, 63, 1, kExtended, 0x6F}}; }

// `count` order entries of pattern 0, then `then`.
std::vector<std::uint8_t> repeated(std::size_t count, std::vector<std::uint8_t> then = {})
{
    std::vector<std::uint8_t> orders(count, 0);
    orders.insert(orders.end(), then.begin(), then.end());
    return orders;
}

// Slides of every kind at speed 31, and a note cut and a volume that are not
// carried on.
std::vector<Command> slidesAtSpeed31()
{
    return {
        {0, 0, 1, kSpeed, 0x1F}, {0, 0, 2, 0x1, 0x03}, {0, 0, 3, 0xA, 0x20},
        {0, 1, 1, 0x2, 0x05}, {0, 1, 2, 0x3, 0x10}, {0, 1, 3, 0x4, 0x44},
        {0, 2, 1, 0x5, 0x03}, {0, 2, 2, 0x6, 0x30}, {0, 2, 3, 0x7, 0x22},
        {0, 3, 0, 0x0, 0x37}, {0, 3, 1, kExtended, 0xC3}, {0, 3, 2, 0xC, 0x20},
    };
}

// A tempo of only the factors 2, 3, 5 and 7 on each row, all 54 of them from
// 32 to 255, so that the song's time mixes many fractions of a tick.
std::vector<Command> aTempoOnEveryRow()
{
    std::vector<Command> commands;
    for (int tempo = 32; tempo <= 255; ++tempo) {
        int rest = tempo;
        for (const int factor : {2, 3, 5, 7})
            while (rest % factor == 0)
                rest /= factor;
        if (rest == 1)
            commands.push_back({0, static_cast<int>(commands.size()), 1, kSpeed, static_cast<std::uint8_t>(tempo)});
    }
    return commands;
}

const Song kSongs[] = {
    {"ForwardJump", {0, 1, 2}, {{0, 10, 2, kJump, 0x02}}, 1},
    {"BackwardJumpEndsTheSong", {0, 1}, {{1, 20, 1, kJump, 0x00}}, 1},
    // The break also ends pattern 0 in the normal conversion, which then plays it.
    {"JumpThenBreakOnOneRow", {0, 1, 2}, {{0, 7, 1, kJump, 0x02}, {0, 7, 2, kBreak, 0x12}}, 1},
    // The jump after the breaks puts the row back to 0: position 1 from row 0.
    {"BreaksThenJumpOnOneRow", {0, 1, 2}, {{0, 7, 1, kBreak, 0x16}, {0, 7, 2, kBreak, 0x08}, {0, 7, 3, kJump, 0x01}},
     0},
    // Row 15 of the next position; a row past the pattern counts as 0.
    {"BreakToADecimalRow", {0, 1}, {{0, 5, 1, kBreak, 0x15}, {1, 30, 3, kBreak, 0x99}}, 1},
    // Back to row 5 of position 0, played already though never entered there: the song ends.
    {"JumpBackToAPlayedRow", {0, 1}, {{0, 8, 1, kJump, 0x01}, {1, 4, 1, kJump, 0x00}, {1, 4, 2, kBreak, 0x05}}, 1},
    // Back to row 10, not played yet: the song goes on, and ends at position 1, row 0.
    {"JumpBackPastThePlayedRows", {0, 1}, {{0, 8, 1, kJump, 0x01}, {1, 4, 1, kJump, 0x00}, {1, 4, 2, kBreak, 0x10}},
     2},
    {"PatternLoop", {0}, {{0, 4, 1, kExtended, 0x60}, {0, 8, 1, kExtended, 0x62}}, 3},
    {"LoopsOnTwoChannels", {0, 0},
     {{0, 0, 1, kExtended, 0x60}, {0, 3, 1, kExtended, 0x61}, {0, 2, 2, kExtended, 0x60}, {0, 6, 2, kExtended, 0x62}},
     -1},
    {"TempoGivesWholeTicks", {0}, {{0, 0, 1, kSpeed, 0x96}}, 1, {5, 5, 5, 5, 5, 5, 5, 5}},
    // 750 / 112 ticks a row: 6.70, 13.39, 20.09, 26.79, 33.48 ...
    {"TempoGivesFractions", {0}, {{0, 0, 1, kSpeed, 0x70}}, 1, {7, 6, 7, 7, 6, 7, 7, 7, 6}},
    {"TempoOfTheLastChannel", {0}, {{0, 0, 1, kSpeed, 0x96}, {0, 0, 2, kSpeed, 0xFA}, {0, 2, 3, kSpeed, 0x00}}, 1,
     {3, 3, 3, 3}},
    {"TempoBesideASpeed", {0}, {{0, 0, 1, kSpeed, 0x03}, {0, 0, 2, kSpeed, 0x4B}, {0, 9, 3, kSpeed, 0x7D}}, 1,
     {5, 5, 5, 5, 5, 5, 5, 5, 5, 3, 3}},
    {"ATempoOnEveryRow", {0}, aTempoOnEveryRow(), 2, {12, 11, 11, 11, 11, 10, 9, 9, 9, 9, 9, 8, 16, 15}},
    {"SpeedAbove16", {0}, {{0, 0, 1, kSpeed, 0x14}, {0, 5, 1, kSpeed, 0x03}}, 2, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 3}},
    {"Speed31CarriesTheSlidesOn", {0}, slidesAtSpeed31(), 2, {16, 15, 16, 15, 16, 15, 16, 15}},
    {"DelayKept", {0}, {{0, 3, 1, kExtended, 0xE1}}, 1, {6, 6, 6, 12, 6}},
    {"LongestDelay", {0}, {{0, 3, 1, kExtended, 0xEF}}, 2, {6, 6, 6, 16, 16, 16, 16, 16, 16, 6}},
    {"LastOfTwoDelays", {0}, {{0, 3, 1, kExtended, 0xE1}, {0, 3, 2, kExtended, 0xE3}}, 2, {6, 6, 6, 12, 12, 6}},
    {"LastDelayNone", {0}, {{0, 3, 1, kExtended, 0xE3}, {0, 3, 2, kExtended, 0xE0}}, 0, {6, 6, 6, 6, 6}},
    {"DelayOnASpeedRow", {0}, {{0, 3, 1, kExtended, 0xE2}, {0, 3, 2, kSpeed, 0x04}, {0, 4, 3, kSpeed, 0x02}}, 1,
     {6, 6, 6, 12, 2}},
    {"UnchangedPatternPlaysItself", {0, 1, 0}, {{0, 40, 3, kBreak, 0x00}, {1, 9, 1, kJump, 0x02}}, 1},
    {"IdenticalDerivedPatternsOnce", {0, 1, 0, 1}, {{0, 10, 1, kBreak, 0x05}}, 1},
    // Pattern 1 is stored but named by no order entry: the song cannot play its jumps.
    {"PatternOutsideTheSong", {2, 0}, {{2, 5, 1, kJump, 0x01}, {1, 0, 1, kJump, 0x00}, {1, 1, 2, kBreak, 0x00}}, 1},
    // 17 ticks a row: 41 rows of 9 and 8 make 82 Vorn rows, cut after the 64th.
    {"RunCutAfter64Rows", {0}, {{0, 0, 1, kSpeed, 0x11}, {0, 40, 2, kBreak, 0x00}}, 2, {9, 8, 9, 8}},
    // Rows 2 to 4 cannot take the 7 and 6 of tempo 112; row 5 catches up.
    {"NoFreeCellCatchesUp", {0}, join(join(join({{0, 0, 1, kSpeed, 0x70}}, noFreeCell(0, 2, 8)), noFreeCell(0, 3, 8)),
                                      noFreeCell(0, 4, 8)),
     1, {7, 6, 6, 6, 6, 9}, 8},
    // A long row without a free cell, whose continuation row carries eight
    // slides too: it lasts 15 + 15, and the next row 16 + 16.
    {"NoFreeCellInALongRow", {0}, join({{0, 0, 1, kSpeed, 0x1F}}, noFreeCell(0, 1, 8)), 2,
     {16, 15, 15, 15, 16, 16, 16, 15}, 8},
    // The limits themselves: all 256 positions, and a derived pattern numbered 254.
    {"All256Positions", repeated(128), {{0, 0, 1, kSpeed, 0x11}}, 2},
    {"DerivedPattern254", {0, 253}, {{0, 5, 1, kExtended, 0xE1}}, 1, {6, 6, 6, 6, 6, 12, 6}},
};

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string afterSource(const std::string& line) { return line.substr(line.find(".MOD: ") + 6); }

// The lines of a report, each without the "DOD2IZU: <source>: " in front.
std::vector<std::string> reportLines(const std::string& errors)
{
    std::vector<std::string> lines;
    for (std::string rest = errors; !rest.empty(); rest = rest.substr(rest.find('\n') + 1))
        lines.push_back(afterSource(firstLine(rest)));
    return lines;
}

class Unroll : public testing::TestWithParam<Song> {};

TEST_P(Unroll, PlaysTheSourceRowsInTheirOrderAndTime)
{
    const Song& song = GetParam();
    const Bytes mod = build(song);
    const Converted normal = convert(mod);
    const Converted out = convertWith({"-u"}, mod);
    ASSERT_EQ(normal.run.status, 0);
    ASSERT_EQ(out.run.status, 0) << out.run.output;
    const UnrolledPlay timing = expectPlaysLikeTheSource(mod, song.channels, normal.vrn, out.vrn);
    ASSERT_GE(timing.ticks.size(), song.firstTicks.size());
    EXPECT_EQ(std::vector<int>(timing.ticks.begin(), timing.ticks.begin() + static_cast<std::ptrdiff_t>(song.firstTicks.size())),
              song.firstTicks);

    // The normal patterns stay in place, the derived ones follow them, then the same sample data.
    const std::size_t normalPatterns = (normal.vrn.size() - 2449 - 64) / 1536;
    const std::size_t added = (out.vrn.size() - normal.vrn.size()) / 1536;
    ASSERT_EQ(out.vrn.size(), normal.vrn.size() + added * 1536);
    if (song.added >= 0) {
        EXPECT_EQ(added, static_cast<std::size_t>(song.added));
    }
    EXPECT_TRUE(std::equal(normal.vrn.begin() + 2449, normal.vrn.begin() + 2449 + static_cast<std::ptrdiff_t>(normalPatterns * 1536),
                           out.vrn.begin() + 2449));
    EXPECT_TRUE(std::equal(normal.vrn.end() - 64, normal.vrn.end(), out.vrn.end() - 64));
    EXPECT_EQ(le32(out.vrn, 8), out.vrn.size());

    // The console goes on counting patterns over the derived ones.
    const std::string last = "patterns : " + std::string(8 - std::to_string(normalPatterns + added).size(), ' ') +
                             std::to_string(normalPatterns + added) + ",";
    EXPECT_NE(out.run.output.find(last), std::string::npos) << out.run.output;

    // The report counts what the song played as the rules do.
    const Converted verbose = convertWith({"-u", "-v"}, mod);
    EXPECT_EQ(playedKindsFault(reportLines(verbose.run.errors), timing), "") << verbose.run.errors;

#ifdef DOD2IZU_HAVE_LIBXMP
    // The song lasts as long as libxmp plays the source, at 50 Vorn ticks a
    // second; libxmp plays no order entry above 127 of such a module.
    if (*std::max_element(song.orders.begin(), song.orders.end()) < 128) {
        const auto source = libxmpPlaying(mod);
        ASSERT_TRUE(source);
        EXPECT_NEAR(vornTicks(out.vrn), source->vornTicks, 1.0);
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Unroll, testing::ValuesIn(kSongs),
                         [](const testing::TestParamInfo<Song>& info) { return std::string(info.param.name); });

TEST(Unroll, SongsBeyondWhatVornHoldsGetTheNormalConversion)
{
    std::vector<Command> threeLoops;
    for (const auto& [channel, lastRow] : {std::pair{1, 63}, std::pair{2, 31}, std::pair{3, 15}}) {
        threeLoops.push_back({0, 0, channel, kExtended, 0x60});
        threeLoops.push_back({0, lastRow, channel, kExtended, 0x6F});
    }
    std::vector<std::uint8_t> loopedThen128(20, 0);
    loopedThen128.push_back(128);
    std::vector<Command> delays;        // each pattern changed by a delay it keeps: one derived pattern each
    for (int p = 0; p < 6; ++p)
        delays.push_back({p, 5, 1, kExtended, 0xE1});
    struct Case {
        Song song;
        const char* reason;
    };
    const Case cases[] = {
        {{"NestedLoops", {0}, threeLoops, 0}, "the song plays more than 65536 rows"},
        {{"LoopedTwentyTimes", std::vector<std::uint8_t>(20, 0), {{0, 0, 1, kExtended, 0x60}, {0, 1, 1, kExtended, 0x6F}}, 0},
         "it needs more than 256 positions"},
        // More than 256 positions too, but with 129 stored patterns the first new one comes first.
        {{"LoopedPastStoredPattern128", loopedThen128, {{0, 0, 1, kExtended, 0x60}, {0, 1, 1, kExtended, 0x6F}}, 0},
         "a pattern numbered 128 or more would need a break row"},
        {{"ManyPatterns", {0, 1, 2, 3, 4, 5, 249}, delays, 0}, "it needs more than 255 patterns"},
        // One past the limits: 257 positions, a derived pattern numbered 255.
        {{"Positions257", repeated(127, {1}), {{0, 0, 1, kSpeed, 0x11}, {1, 5, 1, kExtended, 0xE1}}, 0},
         "it needs more than 256 positions"},
        {{"DerivedPattern255", {0, 254}, {{0, 5, 1, kExtended, 0xE1}}, 0}, "it needs more than 255 patterns"},
        // 65536 rows are walked, and then need more positions than Vorn has:
        // 256 of at most 64 rows each hold 16384. One row more, and the walk stops.
        {{"Rows65536", repeated(64), wholePatternLoop(), 0}, "it needs more than 256 positions"},
        {{"Rows65537", repeated(64, {1}), join(wholePatternLoop(), {{1, 0, 1, kBreak, 0x00}}), 0},
         "the song plays more than 65536 rows"},
        {{"BreakPast127", {0, 129}, {{0, 10, 1, kJump, 0x01}}, 0},
         "a pattern numbered 128 or more would need a break row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song.name);
        const Bytes mod = build(c.song);
        const std::string name = c.song.name;
        if (name == "NestedLoops" || name == "Rows65537") {
            EXPECT_FALSE(walkSource(mod, 4));
        }
        if (name == "Rows65536") {
            const auto rows = walkSource(mod, 4);
            ASSERT_TRUE(rows);
            EXPECT_EQ(rows->size(), std::size_t{65536});
        }
        const Converted plain = convertWith({"-v"}, mod);
        const Converted out = convertWith({"-u", "-v"}, mod);
        ASSERT_EQ(out.run.status, 0);
        EXPECT_EQ(out.run.output, plain.run.output);
        ASSERT_EQ(out.vrn.size(), plain.vrn.size());
        EXPECT_TRUE(std::equal(out.vrn.begin() + 6, out.vrn.end(), plain.vrn.begin() + 6));
        EXPECT_EQ(afterSource(firstLine(out.run.errors)), std::string("song not unrolled: ") + c.reason);
        // Nothing was carried out, so the report has every kind the normal conversion drops.
        EXPECT_EQ(reportLines(out.run.errors.substr(out.run.errors.find('\n') + 1)), reportLines(plain.run.errors));
    }
}

TEST(Unroll, ReportLeavesOutWhatWasCarriedOut)
{
    struct Case {
        Song song;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {{"JumpLoopAndBreak", {0, 1, 2},
          {{0, 2, 1, kExtended, 0x60}, {0, 4, 1, kExtended, 0x61}, {0, 10, 2, kJump, 0x02}, {2, 3, 3, kBreak, 0x21},
           {2, 4, 2, 0x8, 0x40}},
          0},
         {"song unrolled: 5 positions, 3 patterns added",
          "panning (8xy, E8x) dropped: 1 cell, first at pattern 2, row 4, channel 3"}},
        // Tempos, speeds above 16 and delays are all kept.
        {{"TimeKept", {0}, {{0, 0, 1, kSpeed, 0x96}, {0, 3, 1, kExtended, 0xEF}, {0, 9, 2, kSpeed, 0x14}}, 0},
         {"song unrolled: 2 positions, 2 patterns added", "everything carried over"}},
        {{"OneRowOff", {0}, join({{0, 0, 1, kSpeed, 0x70}}, noFreeCell(0, 2, 8)), 0, {}, 8},
         {"song unrolled: 1 position, 1 pattern added", "row timing off for want of a free cell: 1 row, first at pattern 0, row 2"}},
        // Row 2 cannot take the 9 of its 9 + 8 at speed 17, neither time the
        // loop plays it; so its slides move on other ticks, and its second
        // Vorn row starts them again.
        {{"RowsOff", {0}, join({{0, 1, 1, kSpeed, 0x11}, {0, 3, 1, kExtended, 0x61}, {0, 30, 1, 0x8, 0x40}}, noFreeCell(0, 2, 8)), 0, {}, 8},
         {"song unrolled: 3 positions, 3 patterns added", "row timing off for want of a free cell: 2 rows, first at pattern 0, row 2",
          "rows at another tempo than 125 keep their time, not their ticks: 2 rows, first at pattern 0, row 2",
          "continuation rows restart the row's effect: 2 rows, first at pattern 0, row 2",
          "panning (8xy, E8x) dropped: 1 cell, first at pattern 0, row 30, channel 2"}},
        // At speed 1 and tempo 255 a row lasts 0.49 Vorn ticks, and gets one.
        {{"RowsShorterThanATick", {0}, {{0, 0, 1, kSpeed, 0x01}, {0, 0, 2, kSpeed, 0xFF}}, 0},
         {"song unrolled: 1 position, 0 patterns added", "rows shorter than a Vorn tick: 64 rows, first at pattern 0, row 0"}},
        // Speed 2 at tempo 251, 0.996 ticks, from row 32 on: rows 32 to 40 twice over for the loop, then 41 to 63.
        {{"ShortRowsEachTimePlayed", {0, 1},
          {{0, 32, 1, kSpeed, 0x02}, {0, 32, 2, kSpeed, 0xFB}, {0, 32, 3, kExtended, 0x60}, {0, 40, 3, kExtended, 0x61},
           {1, 0, 1, kSpeed, 0x06}},
          0},
         {"song unrolled: 3 positions, 3 patterns added", "rows shorter than a Vorn tick: 41 rows, first at pattern 0, row 32"}},
        {{"All256Positions", repeated(128), {{0, 0, 1, kSpeed, 0x11}}, 0},
         {"song unrolled: 256 positions, 2 patterns added", "everything carried over"}},
        {{"DerivedPattern254", {0, 253}, {{0, 5, 1, kExtended, 0xE1}}, 0},
         {"song unrolled: 2 positions, 1 pattern added", "everything carried over"}},
        // The break in pattern 128 that the header cannot hold is played: its
        // 32 rows of 9 + 8 ticks fill a derived pattern of 64 rows.
        {{"BreakInPattern128", {128, 0}, {{128, 0, 1, kSpeed, 0x11}, {128, 63, 1, kBreak, 0x32}, {0, 40, 2, 0x8, 0x40}}, 0},
         {"song unrolled: 3 positions, 3 patterns added",
          "panning (8xy, E8x) dropped: 1 cell, first at pattern 0, row 40, channel 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song.name);
        const Converted out = convertWith({"--unroll", "--verbose"}, build(c.song));
        ASSERT_EQ(out.run.status, 0);
        EXPECT_EQ(reportLines(out.run.errors), c.lines);
    }
}

// A 15-sample module has no tempo: F20 and up set the speed too, kept by the
// time rules when unrolled, and set to 16 otherwise.
TEST(Unroll, SpeedsUpTo255OfAFifteenSampleModule)
{
    const std::pair<int, std::uint8_t> speeds[] = {{0, 0x20}, {10, 0x7D}, {20, 0xFF}, {30, 0x05}, {40, 0x11}};
    ModuleBuilder module;
    for (int row = 0; row < 64; ++row)
        module.cell(0, row, 0, 428, 1);
    for (const auto& [row, speed] : speeds)
        module.cell(0, row, 1 + row % 3, 0, 0, kSpeed, speed);
    module.sample(1).data = rampData(100);
    const Bytes mod = module.fifteenSampleBytes();

    const dod2izu::Result normal = dod2izu::convert(mod);
    ASSERT_TRUE(normal.converted);
    EXPECT_EQ(normal.losses, (std::vector<std::string>{"speed above 16 (F11-F1F) set to 16: 4 cells, first at pattern 0, row 0, channel 2"}));
    const VornRow first = vornRow(normal.module, 0, 0);
    EXPECT_EQ(first[4], 0x0E);
    EXPECT_EQ(first[5], 0xFF);                       // O 0xFF: speed 16

    dod2izu::Options options;
    options.unroll = true;
    const dod2izu::Result unrolled = dod2izu::convert(mod, options);
    ASSERT_TRUE(unrolled.converted);
    ASSERT_FALSE(unrolled.losses.empty());
    EXPECT_EQ(unrolled.losses.back(), "everything carried over");
    std::vector<SourceRow> walk;
    int speed = 6;
    for (int row = 0; row < 64; ++row) {
        for (const auto& [at, set] : speeds)
            speed = at == row ? set : speed;
        walk.push_back({0, row, speed, 0, 125});
    }
    // The cells and volumes of the same song as a 31-sample module, walked as this one plays.
    std::optional<SourceSong> song = sourceSong(module.bytes(), 4);
    ASSERT_TRUE(song);
    song->rows = walk;
    const UnrolledPlay play = playUnrolled(*song, normal.module, unrolled.module);
    EXPECT_EQ(play.fault, "");
    EXPECT_EQ(vornTicks(unrolled.module), 10 * 32 + 10 * 125 + 10 * 255 + 10 * 5 + 24 * 17);
#ifdef DOD2IZU_HAVE_LIBXMP
    const auto source = libxmpPlaying(mod);
    ASSERT_TRUE(source);
    EXPECT_NEAR(vornTicks(unrolled.module), source->vornTicks, 1.0);
#endif
}

// The cells of the first Vorn row that the unrolled song plays for a source row.
std::optional<VornRow> playedCells(const Bytes& vrn, const UnrolledPlay& play, int pattern, int row)
{
    const auto played = vornPlayedRows(vrn);
    for (std::size_t v = 0; played && v < play.sources.size() && v < played->size(); ++v) {
        if (play.sources[v].pattern == pattern && play.sources[v].row == row)
            return vornRow(vrn, (*played)[v].pattern, (*played)[v].row);
    }
    return std::nullopt;
}

std::array<std::uint8_t, 3> cellOf(const VornRow& cells, int channel)
{
    const auto at = static_cast<std::size_t>(channel) * 3;
    return {cells[at], cells[at + 1], cells[at + 2]};
}

// A note (0 to 60, 63: none), a sample index, a command letter and its value, as a Vorn cell holds them.
std::array<std::uint8_t, 3> vornCell(int note, int index, char letter, int value)
{
    return {static_cast<std::uint8_t>(note << 2 | (index >> 4 & 3)), static_cast<std::uint8_t>((index & 15) << 4 | (letter - 'A')),
            static_cast<std::uint8_t>(value)};
}

struct SourceCellAt {
    int pattern, row, channel;
    std::uint16_t period;
    std::uint8_t sample, effect, parameter;
};

struct ExpectedCell {
    int pattern, row, channel;
    std::array<std::uint8_t, 3> bytes;
};

// ProTracker keeps a channel's volume from note to note, and a sample number
// without a note sets it and the sample of the notes after it: unrolled, the
// first Vorn row of a played row gets N where a free cell can hold it, and the
// report counts what no cell took, as the song plays. Sample 1 has volume 64,
// sample 2 volume 40.
TEST(Unroll, KeepsTheVolumeWhereAFreeCellHoldsIt)
{
    struct Case {
        const char* name;
        std::vector<SourceCellAt> cells;
        std::vector<ExpectedCell> expected;
        std::vector<std::string> lines;    // the report after "song unrolled: ..."
        std::vector<std::uint8_t> orders = {0};
        int channels = 4;
    };
    const SourceCellAt note0{0, 0, 0, 428, 1, 0, 0}, c20{0, 1, 0, 0, 0, 0xC, 0x20};
    const std::string reset = "note without a sample number: volume reset to the sample's: ";
    const Case cases[] = {
        {"NoteAfterC20", {note0, c20, {0, 2, 0, 404, 0, 0, 0}}, {{0, 2, 0, vornCell(25, 0, 'N', 0x80)}},
         {"everything carried over"}},
        {"NoteAfterC20WithItsOwnCommand", {note0, c20, {0, 2, 0, 404, 0, 0x4, 0x11}}, {{0, 2, 0, vornCell(25, 0, 'D', 0x11)}},
         {reset + "1 cell, first at pattern 0, row 2, channel 1"}},
        // At tempo 112 every row wants a speed command, which takes the first free cell.
        {"NoteAfterC20WhereTheSpeedTakesItsCell", {{0, 0, 1, 0, 0, 0xF, 0x70}, note0, c20, {0, 2, 0, 404, 0, 0, 0}},
         {{0, 2, 0, vornCell(25, 0, 'O', 0xF6)}},
         {reset + "1 cell, first at pattern 0, row 2, channel 1"}},
        // In an 8-channel row of commands the note's cell is the one free, and N takes it.
        {"NoteInTheOneFreeCell",
         {note0, c20, {0, 2, 0, 404, 0, 0, 0}, {0, 2, 1, 0, 0, 0x1, 1}, {0, 2, 2, 0, 0, 0x1, 1}, {0, 2, 3, 0, 0, 0x1, 1},
          {0, 2, 4, 0, 0, 0x1, 1}, {0, 2, 5, 0, 0, 0x1, 1}, {0, 2, 6, 0, 0, 0x1, 1}, {0, 2, 7, 0, 0, 0x1, 1}},
         {{0, 2, 0, vornCell(25, 0, 'N', 0x80)}}, {"everything carried over"}, {0}, 8},
        // Of a channel that never had a note with a sample, the note plays the sample given alone.
        {"SampleAloneThenANote", {{0, 0, 0, 0, 2, 0, 0}, {0, 1, 0, 428, 0, 0, 0}},
         {{0, 0, 0, vornCell(63, 0, 'N', 0xA0)}, {0, 1, 0, vornCell(24, 1, 'P', 0)}}, {"everything carried over"}},
        {"SampleAloneWithACommand", {note0, {0, 1, 0, 0, 2, 0x4, 0x22}, {0, 2, 0, 404, 0, 0, 0}},
         {{0, 1, 0, vornCell(63, 0, 'D', 0x22)}, {0, 2, 0, vornCell(25, 1, 'P', 0)}},
         {"sample number without a note dropped: 1 cell, first at pattern 0, row 1, channel 1"}},
        // Pattern 1 plays first: its channel starts at volume 0, under the sample of pattern 0.
        {"PlayOrder", {note0, {1, 0, 0, 404, 0, 0, 0}}, {{1, 0, 0, vornCell(25, 0, 'N', 0x00)}}, {"everything carried over"},
         {1, 0}},
        // With the N, pattern 253 would need the derived pattern 255, which
        // Vorn cannot number: the song is laid out as without them.
        {"NoPatternNumberForThem",
         {{0, 5, 1, 0, 0, 0xE, 0xE1}, {253, 0, 0, 428, 1, 0, 0}, {253, 1, 0, 0, 0, 0xC, 0x20}, {253, 2, 0, 404, 0, 0, 0}},
         {{253, 2, 0, vornCell(25, 0, 'P', 0)}}, {reset + "1 cell, first at pattern 253, row 2, channel 1"}, {0, 253}},
        // Pattern 127 plays itself up to its break; with the N it would need
        // pattern 129, which has no last row of its own.
        {"NoLastRowForThem",
         {{0, 5, 1, 0, 0, 0xE, 0xE1}, {127, 0, 0, 428, 1, 0, 0}, {127, 1, 0, 0, 0, 0xC, 0x20}, {127, 2, 0, 404, 0, 0, 0},
          {127, 10, 1, 0, 0, 0xD, 0}},
         {{127, 2, 0, vornCell(25, 0, 'P', 0)}}, {reset + "1 cell, first at pattern 127, row 2, channel 1"}, {0, 127}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModuleBuilder module(c.channels == 8 ? "8CHN" : "M.K.", c.channels);
        for (std::size_t p = 0; p < c.orders.size(); ++p)
            module.order(static_cast<int>(p), c.orders[p]);
        for (const SourceCellAt& cell : c.cells)
            module.cell(cell.pattern, cell.row, cell.channel, cell.period, cell.sample, cell.effect, cell.parameter);
        module.sample(1).data = rampData(64);
        module.sample(2).data = rampData(64);
        module.sample(2).volume = 40;
        const Bytes mod = module.bytes();
        const Converted normal = convert(mod);
        const Converted out = convertWith({"-u", "-v"}, mod);
        ASSERT_EQ(out.run.status, 0);
        const UnrolledPlay play = expectPlaysLikeTheSource(mod, c.channels, normal.vrn, out.vrn);
        for (const ExpectedCell& e : c.expected) {
            const auto cells = playedCells(out.vrn, play, e.pattern, e.row);
            ASSERT_TRUE(cells);
            EXPECT_EQ(cellOf(*cells, e.channel), e.bytes) << "pattern " << e.pattern << ", row " << e.row;
        }
        const std::vector<std::string> lines = reportLines(out.run.errors);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.front().starts_with("song unrolled: ")) << lines.front();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines);
    }
}

// A row keeps its time in Vorn ticks, not its ticks, where the tempo is not
// 125; a row of more than 16 ticks starts its slides again in each Vorn row.
TEST(Unroll, ReportsWhatTheTicksMove)
{
    struct Case {
        const char* name;
        std::vector<Command> commands;
        std::vector<std::string> lines;
    };
    const std::string atTempo = "rows at another tempo than 125 keep their time, not their ticks: ";
    const std::string restart = "continuation rows restart the row's effect: ";
    const Case cases[] = {
        {"Tempo150WithASlide", {{0, 0, 1, kSpeed, 0x96}, {0, 3, 2, 0xA, 0x01}}, {atTempo + "1 row, first at pattern 0, row 3"}},
        {"Tempo150WithoutATickEffect", {{0, 0, 1, kSpeed, 0x96}, {0, 3, 2, kExtended, 0xA1}, {0, 4, 2, 0xC, 0x20}},
         {"everything carried over"}},
        {"Tempo150WithANoteCut", {{0, 0, 1, kSpeed, 0x96}, {0, 7, 3, kExtended, 0xC3}}, {atTempo + "1 row, first at pattern 0, row 7"}},
        {"Speed20WithASlide", {{0, 0, 1, kSpeed, 0x14}, {0, 3, 2, 0x1, 0x02}}, {restart + "1 row, first at pattern 0, row 3"}},
        {"Speed20WithARetrigger", {{0, 0, 1, kSpeed, 0x14}, {0, 3, 2, kExtended, 0x93}}, {"everything carried over"}},
        // Played twice by the loop: counted each time.
        {"Tempo100Speed20WithVibrato", {{0, 0, 1, kSpeed, 0x64}, {0, 0, 2, kSpeed, 0x14}, {0, 2, 3, 0x4, 0x34},
                                        {0, 1, 1, kExtended, 0x60}, {0, 2, 1, kExtended, 0x61}},
         {atTempo + "2 rows, first at pattern 0, row 2", restart + "2 rows, first at pattern 0, row 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Song song{c.name, {0}, c.commands, -1};
        const Bytes mod = build(song);
        const Converted normal = convert(mod);
        const Converted out = convertWith({"-u", "-v"}, mod);
        ASSERT_EQ(out.run.status, 0);
        const UnrolledPlay play = expectPlaysLikeTheSource(mod, 4, normal.vrn, out.vrn);
        const std::vector<std::string> lines = reportLines(out.run.errors);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), c.lines);
        // Only an unrolled song has them.
        const Converted plain = convertWith({"-v"}, mod);
        EXPECT_EQ(plain.run.errors.find(atTempo), std::string::npos);
        EXPECT_EQ(plain.run.errors.find(restart), std::string::npos);
    }
}

#ifdef DOD2IZU_HAVE_LIBXMP
// A sample number without a note, and then notes without one: each note plays
// the sample and the volume that libxmp plays, and so do the rows between.
TEST(Unroll, SampleNumbersAloneAsLibxmpPlaysThem)
{
    ModuleBuilder module;
    module.cell(0, 0, 0, 428, 1).cell(0, 1, 0, 0, 0, 0xC, 0x20);
    module.cell(0, 2, 0, 0, 2).cell(0, 3, 0, 404, 0);       // sample 2 at 40
    module.cell(0, 4, 0, 0, 0, 0xA, 0x02).cell(0, 5, 0, 381, 0);  // slid to 30
    module.cell(0, 6, 0, 0, 3).cell(0, 7, 0, 360, 0).cell(0, 8, 0, 339, 0);  // sample 3 at 20
    module.cell(0, 9, 0, 0, 0, 0xE, 0xB4).cell(0, 10, 0, 320, 0);  // 16
    module.cell(0, 11, 0, 0, 0, 0xD, 0x00);
    for (const int s : {1, 2, 3}) {
        module.sample(s).data = rampData(4000);
        module.sample(s).loopStartWords = 0;
        module.sample(s).loopLengthWords = 2000;
    }
    module.sample(2).volume = 40;
    module.sample(3).volume = 20;
    const Bytes mod = module.bytes();
    const Converted normal = convert(mod);
    const Converted out = convertWith({"-u", "-v"}, mod);
    ASSERT_EQ(out.run.status, 0);
    const UnrolledPlay play = expectPlaysLikeTheSource(mod, 4, normal.vrn, out.vrn);
    EXPECT_EQ(reportLines(out.run.errors), (std::vector<std::string>{"song unrolled: 1 position, 1 pattern added",
                                                                     "everything carried over"}));

    const std::vector<LibxmpChannelRow> source = libxmpChannelRows(mod, 0);
    ASSERT_EQ(source.size(), 12u);
    // A Vorn note plays its sample at the sample's volume, unless its cell has N.
    int sample = -1, volume = 0;
    for (const LibxmpChannelRow& r : source) {
        SCOPED_TRACE("row " + std::to_string(r.row));
        const auto cells = playedCells(out.vrn, play, 0, r.row);
        ASSERT_TRUE(cells);
        const auto cell = cellOf(*cells, 0);
        if (cell[0] >> 2 != 63) {
            sample = (cell[0] & 3) << 4 | cell[1] >> 4;
            const int recorded = out.vrn[401 + static_cast<std::size_t>(sample) * 32 + 27];
            volume = recorded == 0xFF ? 64 : recorded / 4;
            EXPECT_EQ(sample, r.sample);
        }
        const bool setsVolume = (cell[1] & 0x0F) == 'N' - 'A';
        if (setsVolume)
            volume = cell[2] == 0xFF ? 64 : cell[2] / 4;
        // Between them the normal conversion's commands act as in the source.
        if (setsVolume || cell[0] >> 2 != 63) {
            EXPECT_EQ(volume, r.volume);
        }
    }
    // The three notes and the two sample numbers alone are where the volumes differ.
    const auto third = playedCells(out.vrn, play, 0, 5);
    ASSERT_TRUE(third);
    EXPECT_EQ(cellOf(*third, 0), vornCell(26, 1, 'N', 120));
}
#endif

} // namespace
