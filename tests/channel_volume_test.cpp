// The channel volume as ProTracker leaves it after a cell, and the pace of a row.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "convert/channel_volume.h"

using namespace dod2izu;

namespace {

struct VolumeCase {
    const char* name;
    int volume;                        // before the cell
    int given;                         // the volume of the cell's sample number; -1: none
    std::uint8_t effect, parameter;
    int speed, delay;
    int after;
};

const VolumeCase kVolumeCases[] = {
    {"NoEffectKeepsIt", 20, -1, 0x0, 0x00, 6, 0, 20},
    {"SampleNumberSetsIt", 20, 48, 0x0, 0x00, 6, 0, 48},
    {"SetVolumeAfterTheSample", 20, 48, 0xC, 0x10, 6, 0, 16},
    {"SetVolumeAbove64", 20, -1, 0xC, 0x50, 6, 0, 64},
    {"FineUp", 20, -1, 0xE, 0xA5, 6, 0, 25},
    {"FineUpStopsAt64", 62, -1, 0xE, 0xA5, 6, 0, 64},
    {"FineDown", 20, -1, 0xE, 0xB5, 6, 0, 15},
    {"FineDownStopsAt0", 3, -1, 0xE, 0xB5, 6, 0, 0},
    {"CutBeforeTheLastTick", 20, -1, 0xE, 0xC5, 6, 0, 0},
    {"CutAtTick0", 20, -1, 0xE, 0xC0, 6, 0, 0},
    {"CutPastTheRow", 20, -1, 0xE, 0xC6, 6, 0, 20},
    // Five ticks after the first: up by the high nibble, else down by the low one.
    {"SlideUp", 20, -1, 0xA, 0x20, 6, 0, 30},
    {"SlideDown", 20, -1, 0xA, 0x02, 6, 0, 10},
    {"SlideUpOverDown", 20, -1, 0xA, 0x13, 6, 0, 25},
    {"SlideOfTonePortamento", 20, -1, 0x5, 0x01, 6, 0, 15},
    {"SlideOfVibrato", 20, -1, 0x6, 0x10, 6, 0, 25},
    // (speed - 1) x (delay + 1) steps: 2 x 3 here.
    {"SlideOverADelayedRow", 20, -1, 0xA, 0x01, 3, 2, 14},
    {"SlideAtSpeed1", 20, -1, 0xA, 0x0F, 1, 0, 20},
    {"SlideStopsAt64", 60, 30, 0xA, 0xF0, 31, 0, 64},
    {"OtherEffectsLeaveIt", 20, -1, 0x7, 0x44, 6, 0, 20},
};

void PrintTo(const VolumeCase& c, std::ostream* out) { *out << c.name; }

class Volume : public testing::TestWithParam<VolumeCase> {};

TEST_P(Volume, AfterTheCell)
{
    const VolumeCase& c = GetParam();
    RowPace pace;
    pace.speed = c.speed;
    pace.delay = c.delay;
    EXPECT_EQ(volumeAfter(c.volume, c.given, c.effect, c.parameter, pace), c.after);
}

INSTANTIATE_TEST_SUITE_P(Cells, Volume, testing::ValuesIn(kVolumeCases),
                         [](const testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

TEST(Volume, OfASample)
{
    ModHeader header{};
    header.samples[0].volume = 40;
    header.samples[1].volume = 100;
    header.samples[30].volume = 7;
    EXPECT_EQ(sampleVolumeOf(header, 1), 40);
    EXPECT_EQ(sampleVolumeOf(header, 2), 64);
    EXPECT_EQ(sampleVolumeOf(header, 31), 7);
    EXPECT_EQ(sampleVolumeOf(header, 32), 0);
}

TEST(Volume, ResetByANoteUnlessItsCellSetsOne)
{
    EXPECT_TRUE(resetsVolume(32, 64, 0x0, 0x00));
    EXPECT_TRUE(resetsVolume(32, 64, 0xA, 0x01));
    EXPECT_FALSE(resetsVolume(64, 64, 0x0, 0x00));
    EXPECT_FALSE(resetsVolume(32, 64, 0xC, 0x20));
}

TEST(Pace, SpeedTempoAndDelay)
{
    RowPace pace;
    EXPECT_EQ(pace.speed, 6);
    EXPECT_EQ(pace.tempo, 125);
    readPace(pace, 0xF, 0x00);         // the stop changes neither
    EXPECT_EQ(pace.speed, 6);
    EXPECT_EQ(pace.tempo, 125);
    readPace(pace, 0xF, 0x1F);
    readPace(pace, 0xF, 0x20);
    readPace(pace, 0xE, 0xE3);
    EXPECT_EQ(pace.speed, 31);
    EXPECT_EQ(pace.tempo, 32);
    EXPECT_EQ(pace.delay, 3);
    readPace(pace, 0xE, 0xE0);         // the last delay of a row counts, EE0 too
    EXPECT_EQ(pace.delay, 0);
}

} // namespace
