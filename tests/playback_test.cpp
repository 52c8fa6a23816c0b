// The Vorn walk that the song length tests measure converted songs by, on a
// file built by hand so that the converter has no part in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "playback.h"

namespace {

constexpr std::size_t kFirstPattern = 2449;
constexpr std::size_t kPatternBytes = 1536;

std::vector<std::uint8_t> emptyVorn(int patterns)
{
    std::vector<std::uint8_t> vrn(kFirstPattern + static_cast<std::size_t>(patterns) * kPatternBytes, 0);
    std::fill(vrn.begin() + 17, vrn.begin() + 273, 0xFF);
    std::fill(vrn.begin() + 273, vrn.begin() + 401, 63);
    for (std::size_t at = kFirstPattern; at < vrn.size(); at += 3) {
        vrn[at] = 0xFC;
        vrn[at + 1] = 0x0F;
    }
    return vrn;
}

void putCommand(std::vector<std::uint8_t>& vrn, int pattern, int row, int channel, std::uint8_t command,
                std::uint8_t value)
{
    const std::size_t at = kFirstPattern + static_cast<std::size_t>(pattern) * kPatternBytes +
                           static_cast<std::size_t>(row * 8 + channel) * 3;
    std::uint8_t* cell = &vrn[at];
    cell[1] = static_cast<std::uint8_t>((cell[1] & 0xF0) | command);
    cell[2] = value;
}

TEST(VornWalk, FollowsOrdersBreakRowsAndSpeeds)
{
    constexpr std::uint8_t kO = 14;
    std::vector<std::uint8_t> vrn = emptyVorn(2);
    const std::uint8_t orders[] = {1, 0, 1, 0xFF, 0};   // the 0 after the end is not played
    std::copy(std::begin(orders), std::end(orders), vrn.begin() + 17);
    vrn[273 + 0] = 2;
    vrn[273 + 1] = 1;
    putCommand(vrn, 1, 1, 7, kO, 0xFF);                 // speed 16, kept into the next pattern
    putCommand(vrn, 0, 1, 0, kO, 0xF2);
    putCommand(vrn, 0, 1, 5, kO, 0xF4);                 // the later channel wins: speed 5
    putCommand(vrn, 0, 2, 3, kO, 0x40);                 // an O that is not a speed
    putCommand(vrn, 0, 2, 4, 13, 0xF1);                 // a speed-like value under another command

    const std::vector<PlayedVornRow> expected = {
        {1, 0, 6}, {1, 1, 16}, {0, 0, 16}, {0, 1, 5}, {0, 2, 5}, {1, 0, 5}, {1, 1, 16},
    };
    EXPECT_EQ(vornPlayedRows(vrn), expected);
    EXPECT_EQ(vornTicks(vrn), 69);

    vrn.pop_back();                                      // pattern 1 cut short
    EXPECT_EQ(vornTicks(vrn), -1);
}

} // namespace
