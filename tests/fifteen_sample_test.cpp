// 15-sample modules as their trackers wrote them: a loop start counts bytes,
// and a sample plays from it on, as libxmp plays them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "module_builder.h"
#include "playback.h"
#include "test_support.h"
#include "vorn_expectations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The data of samples 1 and 2 of a converted module of one pattern, cut by their record lengths.
std::vector<Bytes> firstTwoSamples(const Bytes& vrn)
{
    std::vector<Bytes> data;
    std::size_t at = kVornHeaderBytes + kVornPatternBytes;
    for (int s = 1; s <= 2 && at + recordLength(vrn, s) <= vrn.size(); ++s) {
        const auto start = vrn.begin() + static_cast<std::ptrdiff_t>(at);
        data.emplace_back(start, start + recordLength(vrn, s));
        at += recordLength(vrn, s);
    }
    return data;
}

std::string loopWarning(long dropped)
{
    return "\n    WARNING: UNUSED SAMPLE LOOP TRUCATED BY " + std::to_string(dropped) + " bytes.\r\n";
}

} // namespace

// A 15-sample module's loop start counts bytes, and its trackers played a
// sample from there on: the bytes before it are never heard.
TEST(FifteenSampleLoops, EachSamplePlaysFromItsLoopStart)
{
    struct Case {
        std::size_t length;
        std::uint16_t loopStart, loopLengthWords;
        std::size_t from, kept;        // the source bytes the sample keeps
        long loopStartShown;
        // libxmp 4.5 takes a start at or past the end of a sample's data
        // otherwise, or refuses the module for it.
        bool asLibxmp = true;
    };
    const Case cases[] = {
        {400, 100, 100, 100, 200, 0},  // the loop of 200 bytes from the new start: a tail of 100
        {400, 100, 200, 100, 300, 0},  // a loop past the new end keeps everything after the start
        {400, 101, 1, 101, 299, -1},   // an odd start, and no loop: the sample from there on
        {400, 0, 50, 0, 100, 0},       // a start of 0: as in any module
        {400, 400, 50, 400, 0, -1, false},  // a start at the end leaves nothing
        {400, 4462, 1, 400, 0, -1, false},  // nor does one far past it
        {0, 4462, 1, 0, 0, -1, false},  // an unused record of a real file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes from " + std::to_string(c.loopStart));
        ModuleBuilder module;
        TestSample& looped = module.sample(1);
        looped.data = rampData(c.length);  // libxmp takes some modules of noise for another format
        looped.loopStartWords = c.loopStart;
        looped.loopLengthWords = c.loopLengthWords;
        Bytes& second = module.sample(2).data;
        second = rampData(200);
        std::reverse(second.begin(), second.end());  // keeps its place only if the skip was exact
        const Bytes source = module.fifteenSampleBytes();

        const dod2izu::Result out = dod2izu::convert(source);
        ASSERT_TRUE(out.converted) << out.console;
        const std::vector<Bytes> data = firstTwoSamples(out.module);
        ASSERT_EQ(data.size(), 2u);
        const auto from = looped.data.begin() + static_cast<std::ptrdiff_t>(c.from);
        EXPECT_EQ(data[0], Bytes(from, from + static_cast<std::ptrdiff_t>(c.kept)));
        EXPECT_EQ(data[1], module.sample(2).data);
        EXPECT_EQ(le32(out.module, 401 + 19), static_cast<std::uint32_t>(c.loopStartShown));
        const std::size_t heard = c.length - c.from;
        const long dropped = static_cast<long>(heard - c.kept);
        std::string lines = sampleLine(1, static_cast<long>(c.kept), c.loopStartShown, static_cast<long>(c.kept));
        if (dropped > 0)
            lines += loopWarning(dropped);
        EXPECT_NE(out.console.find(lines + "sample  2:"), std::string::npos) << out.console;
        const std::string lost = "data before the loop start dropped (15-sample module): 1 sample, first at sample 1";
        EXPECT_EQ(std::count(out.losses.begin(), out.losses.end(), lost), c.from > 0 ? 1 : 0);
#ifdef DOD2IZU_HAVE_LIBXMP
        // libxmp loads the sample from its loop start on, up to its loop end
        // (it fills what follows the loop's end for itself).
        const std::optional<LibxmpSong> song = libxmpSong(source);
        if (c.asLibxmp) {
            ASSERT_TRUE(song.has_value());
            ASSERT_EQ(song->samples.size(), heard > 0 ? 2u : 1u);
            const Bytes& played = song->samples.front().data;
            if (heard > 0) {
                EXPECT_EQ(played.size(), heard);
                EXPECT_TRUE(std::equal(data[0].begin(), data[0].end(), played.begin())) << song->samples[0];
            }
        }
#endif
    }
}
