// The library call converts a module in memory as the tool converts a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_module.h"
#include "dod2izu/dod2izu.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The lines of the tool's report, without "DOD2IZU: <source>: " in front.
std::vector<std::string> reportLines(const std::string& errors, const std::string& source)
{
    std::vector<std::string> lines;
    const std::string prefix = "DOD2IZU: " + source + ": ";
    for (std::size_t at = 0; at < errors.size();) {
        // Each line has to end in a newline, as the next one is taken to start just after it. An
        // empty report gives no lines.
        const std::size_t end = errors.find('\n', at);
        std::string line = errors.substr(at, end - at);
        // Searching backwards from position 0 can match only at the very start of the line.
        EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
        lines.push_back(line.substr(prefix.size()));
        at = end + 1;
    }
    return lines;
}

} // namespace

TEST(Library, ConvertsAsTheToolDoes)
{
    ModuleBuilder unrolled;
    unrolled.order(0, 0).order(1, 1).cell(0, 9, 1, 0, 0, 0xB, 0x01).cell(1, 0, 0, 428, 1, 0x8, 0x20);
    unrolled.sample(1).data = rampData(300);
    struct Case {
        const char* what;
        Bytes module;
        bool unroll;
    };
    // Both settings of unroll are covered, each given to the tool as a flag and to the library as
    // an option.
    const Case cases[] = {{"the demo", demoModule(), false}, {"unrolled", unrolled.bytes(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string source;
        const Converted tool = convertWith(c.unroll ? std::vector<std::string>{"-v", "-u"} : std::vector<std::string>{"-v"},
                                           c.module, &source);
        ASSERT_EQ(tool.run.status, 0);
        dod2izu::Options options;
        // The tool's date is read back from bytes 4 and 5 and handed to the library, as otherwise
        // the two modules could differ there. It is little-endian, with the day in the low five
        // bits, the month in the next four and the years since 1980 above: a year field of 20
        // means 2000.
        const unsigned date = tool.vrn[4] | tool.vrn[5] << 8;
        options.date = dod2izu::Date{static_cast<int>(date >> 9) + 1980, static_cast<int>(date >> 5 & 15),
                                     static_cast<int>(date & 31)};
        options.unroll = c.unroll;
        const dod2izu::Result result = dod2izu::convert(c.module, options);
        EXPECT_TRUE(result.converted);
        EXPECT_EQ(result.module, tool.vrn);
        EXPECT_EQ(result.console, tool.run.output);
        // The library's losses carry no program or source name, so the tool's lines are compared
        // without their prefix.
        EXPECT_EQ(result.losses, reportLines(tool.run.errors, source));
    }
}

