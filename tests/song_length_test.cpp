// Song length against a real player: libxmp plays the source module, the
// converted song is walked by its orders, break rows and speeds, and the two
// must last the same number of ticks. The fixtures hold only what a Vorn song
// can carry: no position jumps, pattern loops, pattern delays, break target
// rows or speeds above 16. Nor song lengths of 0 or above 128, which the
// converted song plays as 128: libxmp plays nothing for 0, and above 128 it
// plays as many positions as the byte says.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "module_builder.h"
#include "playback.h"
#include "test_support.h"

namespace {

constexpr std::uint8_t kBreak = 0xD;
constexpr std::uint8_t kSpeed = 0xF;

void effect(ModuleBuilder& module, int pattern, int row, int channel, std::uint8_t command, std::uint8_t parameter)
{
    module.cell(pattern, row, channel, 0, 0, command, parameter);
}

TEST(LibxmpTicks, CountOneTimeThroughTheSong)
{
    ModuleBuilder onePattern;
    onePattern.pattern(0);
    EXPECT_EQ(libxmpTicks(onePattern.bytes()), 64 * 6);

    ModuleBuilder breakThenSpeed;
    breakThenSpeed.order(0, 0).order(1, 1);
    effect(breakThenSpeed, 0, 9, 1, kBreak, 0);
    effect(breakThenSpeed, 1, 0, 2, kSpeed, 3);
    EXPECT_EQ(libxmpTicks(breakThenSpeed.bytes()), 10 * 6 + 64 * 3);
}

struct Effect {
    int pattern, row, channel;
    std::uint8_t command, parameter;
};

struct Song {
    const char* name;
    int channels;
    std::vector<std::uint8_t> orders;  // repeated over all 128 order entries
    int songLength;                    // 128: every entry plays, so only the commands decide the length
    std::vector<Effect> effects;
};

// Names the fixture in a failure, rather than its bytes.
void PrintTo(const Song& song, std::ostream* out) { *out << song.name; }

ModuleBuilder build(const Song& song)
{
    ModuleBuilder module(song.channels == 8 ? "8CHN" : "M.K.", song.channels);
    for (int position = 0; position < 128; ++position)
        module.order(position, song.orders[position % song.orders.size()]);
    module.songLength(song.songLength);
    for (const Effect& e : song.effects)
        effect(module, e.pattern, e.row, e.channel, e.command, e.parameter);
    return module;
}

const Song kSongs[] = {
    {"SongLengthBelowTheUsedEntries", 4, {0, 1, 2, 1}, 2,
     {{1, 0, 1, kSpeed, 0x03}, {1, 31, 3, kBreak, 0}, {2, 5, 0, kSpeed, 0x0C}}},
    {"Speeds", 4, {0, 1}, 128,
     {{0, 0, 0, kSpeed, 0x01}, {0, 1, 3, kSpeed, 0x10},
      {0, 8, 1, kSpeed, 0x03}, {0, 8, 2, kSpeed, 0x08},         // the later channel wins
      {0, 30, 2, kSpeed, 0x0A},
      {1, 0, 0, kSpeed, 0x0C}, {1, 0, 3, kSpeed, 0x02}, {1, 63, 1, kSpeed, 0x05}}},
    {"TemposBesideSpeeds", 4, {0}, 128,
     {{0, 0, 0, kSpeed, 0x04}, {0, 0, 1, kSpeed, 0x7D},          // a tempo after the speed on its row
      {0, 16, 0, kSpeed, 0x20}, {0, 16, 3, kSpeed, 0x02},
      {0, 40, 2, kSpeed, 0xFF}}},                                // a tempo alone
    // libxmp plays on through F00 at the speed it had.
    {"StopCommand", 4, {0}, 128, {{0, 0, 0, kSpeed, 0x03}, {0, 20, 1, kSpeed, 0x00}}},
    {"PatternBreaks", 4, {0, 1, 2, 3}, 128,
     {{0, 0, 0, kBreak, 0},                                      // a pattern of one row
      {1, 63, 3, kBreak, 0},
      {2, 17, 1, kBreak, 0}, {2, 17, 2, kBreak, 0}, {2, 17, 3, kSpeed, 0x02},
      {3, 40, 0, kBreak, 0}, {3, 10, 2, kBreak, 0}, {3, 25, 1, kBreak, 0}}},  // the first break ends it
    {"EightChannels", 8, {0, 1}, 128,
     {{0, 0, 7, kSpeed, 0x04}, {0, 10, 5, kSpeed, 0x09}, {0, 10, 6, kSpeed, 0x02}, {0, 40, 7, kBreak, 0},
      {1, 5, 4, kSpeed, 0x10}}},
};

class SongLength : public testing::TestWithParam<Song> {};

TEST_P(SongLength, ConvertedSongPlaysAsLongAsTheModule)
{
    const std::vector<std::uint8_t> mod = build(GetParam()).bytes();
    const int sourceTicks = libxmpTicks(mod);
    ASSERT_GT(sourceTicks, 0) << "libxmp did not play the module through";
    const Converted out = convert(mod, Runner::program);
    ASSERT_EQ(out.run.status, 0);
    EXPECT_EQ(vornTicks(out.vrn), sourceTicks);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SongLength, testing::ValuesIn(kSongs),
                         [](const testing::TestParamInfo<Song>& info) { return std::string(info.param.name); });

} // namespace
