// Two sources that hold the same song convert alike: every target byte,
// console line and report line, and libxmp loads them as the same song.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback.h"
#include "test_support.h"

inline dod2izu::Result convertOn(const std::vector<std::uint8_t>& source, bool unroll)
{
    dod2izu::Options options;
    options.date = dod2izu::Date{2025, 4, 22};
    options.unroll = unroll;
    return dod2izu::convert(source, options);
}

// Every target byte, console line and report line is the equivalent's, but
// the recognition line; with and without unrolling, and through the program.
inline void expectConvertsAs(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& equivalent,
                             const std::string& line)
{
    for (const bool unroll : {false, true}) {
        SCOPED_TRACE(unroll ? "unrolled" : "normal");
        const dod2izu::Result got = convertOn(source, unroll);
        const dod2izu::Result want = convertOn(equivalent, unroll);
        ASSERT_TRUE(want.converted) << want.console;
        ASSERT_TRUE(got.converted) << got.console;
        EXPECT_EQ(got.module.size(), want.module.size());
        EXPECT_TRUE(got.module == want.module);
        const std::size_t firstLineEnd = want.console.find("\r\n");
        EXPECT_EQ(got.console, line + want.console.substr(firstLineEnd));
        EXPECT_EQ(got.losses, want.losses);
    }
    const Converted run = convert(source, Runner::program);
    const dod2izu::Result want = convertOn(equivalent, false);
    ASSERT_EQ(run.run.status, 0) << run.run.output;
    ASSERT_EQ(run.vrn.size(), want.module.size());
    // All but the date, which is today's.
    EXPECT_TRUE(std::equal(run.vrn.begin() + 6, run.vrn.end(), want.module.begin() + 6));
    EXPECT_EQ(run.run.output.substr(run.run.output.find("\r\n")), want.console.substr(want.console.find("\r\n")));
}

#ifdef DOD2IZU_HAVE_LIBXMP
// libxmp loads both as the same song: the same orders, channels, every event
// and every sample's data.
inline void expectTheSameSongInLibxmp(const std::vector<std::uint8_t>& source, const std::vector<std::uint8_t>& equivalent,
                                      int instruments)
{
    const std::optional<LibxmpSong> got = libxmpSong(source);
    const std::optional<LibxmpSong> want = libxmpSong(equivalent);
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(want.has_value());
    EXPECT_EQ(got->instruments, instruments);
    EXPECT_EQ(got->channels, want->channels);
    EXPECT_EQ(got->orders, want->orders);
    EXPECT_EQ(got->events, want->events);
    EXPECT_EQ(got->samples, want->samples);
    EXPECT_GT(want->events.size(), 10u);
}
#endif
