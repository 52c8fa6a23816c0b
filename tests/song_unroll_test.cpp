// --unroll: the converted song plays the source's rows in the order a player
// walks them, each row as long as it lasts there, within what Vorn can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "module_builder.h"
#include "playback.h"
#include "test_support.h"
#include "vorn_expectations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using VornRow = std::array<std::uint8_t, 24>;

constexpr std::uint8_t kJump = 0xB, kBreak = 0xD, kExtended = 0xE, kSpeed = 0xF;

// The walk of the source as a player makes it, written out again here from
// the rules so that the converter's own walk is checked against it.
struct SourceRow {
    int pattern, row, speed, delay;
};

std::optional<std::vector<SourceRow>> walkSource(const Bytes& mod, int channels)
{
    const int length = mod[950] == 0 || mod[950] > 128 ? 128 : mod[950];
    auto cellAt = [&](int pattern, int row, int channel) {
        return &mod[1084 + static_cast<std::size_t>(((pattern * 64 + row) * channels + channel) * 4)];
    };
    std::bitset<128 * 64> entered;
    int position = 0, row = 0, speed = 6;
    int loopRow[8] = {}, loopCount[8] = {};
    entered.set(0);
    std::vector<SourceRow> rows;
    while (rows.size() <= 65536) {
        const int pattern = mod[952 + position];
        int jumpTo = -1, breakTo = -1, loopTo = -1, delay = 0;
        for (int c = 0; c < channels; ++c) {
            const std::uint8_t* cell = cellAt(pattern, row, c);
            const int effect = cell[2] & 0x0F, parameter = cell[3], x = parameter & 0x0F;
            if (effect == kSpeed && parameter >= 1 && parameter < 0x20)
                speed = parameter;
            if (effect == kJump)
                jumpTo = parameter;
            if (effect == kBreak)
                breakTo = (parameter >> 4) * 10 + x < 64 ? (parameter >> 4) * 10 + x : 0;
            if (effect == kExtended && parameter >> 4 == 6 && x == 0)
                loopRow[c] = row;
            if (effect == kExtended && parameter >> 4 == 6 && x > 0) {
                loopCount[c] = loopCount[c] == 0 ? x : loopCount[c] - 1;
                if (loopCount[c] != 0)
                    loopTo = loopRow[c];
            }
            if (effect == kExtended && parameter >> 4 == 0xE && x > 0 && delay == 0)
                delay = x;
        }
        rows.push_back({pattern, row, speed, delay});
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
        if (entered.test(static_cast<std::size_t>(position * 64 + row)))
            return rows;
        entered.set(static_cast<std::size_t>(position * 64 + row));
        std::fill(std::begin(loopRow), std::end(loopRow), 0);
    }
    return std::nullopt;
}

VornRow vornRow(const Bytes& vrn, int pattern, int row)
{
    VornRow cells{};
    std::copy_n(vrn.begin() + static_cast<std::ptrdiff_t>(2449 + pattern * 1536 + row * 24), 24, cells.begin());
    return cells;
}

// A row without its speed commands, which the unrolled song may add or move.
VornRow withoutSpeeds(VornRow cells)
{
    for (std::size_t at = 0; at < cells.size(); at += 3) {
        if ((cells[at + 1] & 0x0F) == 14 && cells[at + 2] >= 0xF0) {
            cells[at + 1] = static_cast<std::uint8_t>(cells[at + 1] | 0x0F);
            cells[at + 2] = 0;
        }
    }
    return cells;
}

struct Command {
    int pattern, row, channel;
    std::uint8_t effect, parameter;
};

struct Song {
    const char* name;
    std::vector<std::uint8_t> orders;
    std::vector<Command> commands;
    int added;                         // derived patterns written
    bool likeLibxmp;                   // nothing in it that Vorn cannot hold, so libxmp's ticks must agree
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

const Song kSongs[] = {
    {"ForwardJump", {0, 1, 2}, {{0, 10, 2, kJump, 0x02}}, 1, true},
    {"BackwardJumpEndsTheSong", {0, 1}, {{1, 20, 1, kJump, 0x00}}, 1, true},
    // The break also ends pattern 0 in the normal conversion, which then plays it.
    {"JumpAndBreakOnOneRow", {0, 1, 2}, {{0, 7, 1, kJump, 0x02}, {0, 7, 2, kBreak, 0x12}}, 1, true},
    // Row 15 of the next position; a row past the pattern counts as 0.
    {"BreakToADecimalRow", {0, 1}, {{0, 5, 1, kBreak, 0x15}, {1, 30, 3, kBreak, 0x99}}, 1, true},
    {"PatternLoop", {0}, {{0, 4, 1, kExtended, 0x60}, {0, 8, 1, kExtended, 0x62}}, 3, true},
    {"LoopsOnTwoChannels", {0, 0},
     {{0, 0, 1, kExtended, 0x60}, {0, 3, 1, kExtended, 0x61}, {0, 2, 2, kExtended, 0x60}, {0, 6, 2, kExtended, 0x62}},
     -1, true},
    {"DelayKept", {0}, {{0, 3, 1, kExtended, 0xE1}}, 1, true},
    // The first delay of a row counts (libxmp takes the last).
    {"FirstOfTwoDelays", {0}, {{0, 3, 1, kExtended, 0xE1}, {0, 3, 2, kExtended, 0xE3}}, 1, false},
    {"DelayTooLongIsDropped", {0}, {{0, 3, 1, kExtended, 0xE3}}, 0, false},
    {"DelayOnASpeedRow", {0}, {{0, 3, 1, kExtended, 0xE2}, {0, 3, 2, kSpeed, 0x04}, {0, 4, 3, kSpeed, 0x02}}, 1, true},
    {"SpeedAbove16", {0}, {{0, 0, 1, kSpeed, 0x14}, {0, 5, 1, kSpeed, 0x03}}, 0, false},
    {"UnchangedPatternPlaysItself", {0, 1, 0}, {{0, 40, 3, kBreak, 0x00}, {1, 9, 1, kJump, 0x02}}, 1, true},
    {"IdenticalDerivedPatternsOnce", {0, 1, 0, 1}, {{0, 10, 1, kBreak, 0x05}}, 1, true},
    // The row after the delay has no cell to take the speed back in.
    {"DelayDroppedWithoutAFreeCell", {0}, join({{0, 2, 1, kExtended, 0xE1}}, noFreeCell(0, 3, 8)), 0, false, 8},
};

bool hasFreeCell(const VornRow& cells)
{
    for (std::size_t at = 0; at < cells.size(); at += 3) {
        const int command = cells[at + 1] & 0x0F;
        if ((command == 15 && cells[at + 2] == 0) || (command == 14 && cells[at + 2] >= 0xF0))
            return true;
    }
    return false;
}

// The converted song, walked as Vorn plays it, must play the source rows in
// the source's order with the normal conversion's cells, each as long as a
// player holds it, but for speeds above 16 and delays that Vorn cannot hold.
void expectPlaysLikeTheSource(const Bytes& mod, int channels, const Bytes& normal, const Bytes& unrolled)
{
    const auto source = walkSource(mod, channels);
    const auto played = vornPlayedRows(unrolled);
    ASSERT_TRUE(source && played);
    ASSERT_EQ(played->size(), source->size());
    for (std::size_t i = 0; i < source->size(); ++i) {
        const SourceRow& s = (*source)[i];
        const PlayedRow& v = (*played)[i];
        SCOPED_TRACE(::testing::Message() << "played row " << i << ": source pattern " << s.pattern << " row " << s.row);
        ASSERT_EQ(withoutSpeeds(vornRow(unrolled, v.pattern, v.row)), withoutSpeeds(vornRow(normal, s.pattern, s.row)));
        const int base = std::min(s.speed, 16);
        const int delayed = base * (s.delay + 1);
        const bool nextFree = i + 1 == source->size() ||
                              hasFreeCell(vornRow(normal, (*source)[i + 1].pattern, (*source)[i + 1].row));
        const bool kept = delayed <= 16 && hasFreeCell(vornRow(normal, s.pattern, s.row)) && nextFree;
        ASSERT_EQ(v.ticks, kept ? delayed : base);
    }
}

class Unroll : public testing::TestWithParam<Song> {};

TEST_P(Unroll, PlaysTheSourceRowsInTheirOrder)
{
    const Song& song = GetParam();
    const Bytes mod = build(song);
    const Converted normal = convert(mod);
    const Converted out = convertWith({"-u"}, mod);
    ASSERT_EQ(normal.run.status, 0);
    ASSERT_EQ(out.run.status, 0) << out.run.output;
    expectPlaysLikeTheSource(mod, song.channels, normal.vrn, out.vrn);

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

#ifdef DOD2IZU_HAVE_LIBXMP
    if (song.likeLibxmp) {
        EXPECT_EQ(vornTicks(out.vrn), libxmpTicks(mod));
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Unroll, testing::ValuesIn(kSongs),
                         [](const testing::TestParamInfo<Song>& info) { return std::string(info.param.name); });

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string afterSource(const std::string& line) { return line.substr(line.find(".MOD: ") + 6); }

TEST(Unroll, SongsBeyondWhatVornHoldsGetTheNormalConversion)
{
    std::vector<Command> threeLoops;
    for (const auto& [channel, lastRow] : {std::pair{1, 63}, std::pair{2, 31}, std::pair{3, 15}}) {
        threeLoops.push_back({0, 0, channel, kExtended, 0x60});
        threeLoops.push_back({0, lastRow, channel, kExtended, 0x6F});
    }
    std::vector<Command> delays;        // each pattern changed by a delay it keeps: one derived pattern each
    for (int p = 0; p < 6; ++p)
        delays.push_back({p, 5, 1, kExtended, 0xE1});
    struct Case {
        Song song;
        const char* reason;
    };
    const Case cases[] = {
        {{"NestedLoops", {0}, threeLoops, 0, false}, "the song plays more than 65536 rows"},
        {{"LoopedTwentyTimes", std::vector<std::uint8_t>(20, 0), {{0, 0, 1, kExtended, 0x60}, {0, 1, 1, kExtended, 0x6F}}, 0, false},
         "it needs more than 256 positions"},
        {{"ManyPatterns", {0, 1, 2, 3, 4, 5, 249}, delays, 0, false}, "it needs more than 255 patterns"},
        {{"BreakPast127", {0, 129}, {{0, 10, 1, kJump, 0x01}}, 0, false},
         "a pattern numbered 128 or more would need a break row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song.name);
        const Bytes mod = build(c.song);
        if (std::string(c.song.name) == "NestedLoops") {
            EXPECT_FALSE(walkSource(mod, 4));
        }
        const Converted plain = convertWith({"-v"}, mod);
        const Converted out = convertWith({"-u", "-v"}, mod);
        ASSERT_EQ(out.run.status, 0);
        EXPECT_EQ(out.run.output, plain.run.output);
        ASSERT_EQ(out.vrn.size(), plain.vrn.size());
        EXPECT_TRUE(std::equal(out.vrn.begin() + 6, out.vrn.end(), plain.vrn.begin() + 6));
        EXPECT_EQ(afterSource(firstLine(out.run.errors)), std::string("song not unrolled: ") + c.reason);
        // Nothing was carried out, so the report has every kind the normal conversion drops.
        EXPECT_EQ(afterSource(out.run.errors.substr(out.run.errors.find('\n') + 1)), afterSource(plain.run.errors));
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
          0, false},
         {"song unrolled: 5 positions, 3 patterns added",
          "panning (8xy, E8x) dropped: 1 cell, first at pattern 2, row 4, channel 3"}},
        {{"DelayKept", {0}, {{0, 3, 1, kExtended, 0xE1}}, 0, false},
         {"song unrolled: 1 positions, 1 patterns added", "everything carried over"}},
        {{"DelayDropped", {0}, {{0, 3, 1, kExtended, 0xE1}, {0, 9, 2, kExtended, 0xE3}}, 0, false},
         {"song unrolled: 1 positions, 1 patterns added",
          "pattern delay (EEx) dropped: 1 cell, first at pattern 0, row 9, channel 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.song.name);
        const Converted out = convertWith({"--unroll", "--verbose"}, build(c.song));
        ASSERT_EQ(out.run.status, 0);
        std::string lines;
        for (std::string rest = out.run.errors; !rest.empty(); rest = rest.substr(rest.find('\n') + 1))
            lines += afterSource(firstLine(rest)) + "\n";
        std::string expected;
        for (const std::string& line : c.lines)
            expected += line + "\n";
        EXPECT_EQ(lines, expected);
    }
}

} // namespace
