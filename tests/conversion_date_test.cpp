// The date in the header: --date, SOURCE_DATE_EPOCH, or today's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "driver_support.h"

namespace {

// What one run gives back: the process result and the bytes read from song.VRN afterwards. The
// cases that expect a usage error also expect target to be empty.
struct DatedRun {
    RunResult run;
    std::vector<std::uint8_t> target;
};

// A run on song.MOD with `args` before the name, and SOURCE_DATE_EPOCH set to `epoch` if given.
DatedRun runDated(const std::vector<std::string>& args, const std::optional<std::string>& epoch)
{
    // Each call has a directory of its own, so a target from an earlier run cannot pass for this
    // one's.
    TempDir dir;
    writeFile(dir.file("song.MOD"), smallModule());
    RunOptions options;
    options.directory = dir.path().string();
    // The variable is set in the child, so the test process keeps its own environment for the
    // cases that follow. The closure holds a copy of the string, and the last argument 1 replaces
    // a value the child inherited.
    if (epoch)
        options.inChild = [value = *epoch] { ::setenv("SOURCE_DATE_EPOCH", value.c_str(), 1); };
    std::vector<std::string> all = args;
    // The module name goes last, so an option and its separate value, as in "--date" "1980-01-01",
    // stay next to each other.
    all.emplace_back("song");
    DatedRun dated;
    dated.run = runProgram(all, options);
    dated.target = readFile(dir.file("song.VRN"));
    return dated;
}

// The date is a little-endian 16-bit value at offset 4: bytes 0x5D 0x58 give 0x585D, or 22621. A
// real date lies in 0 to 65535, so -1 for a target under 6 bytes cannot be taken for one.
int headerDate(const std::vector<std::uint8_t>& target) { return target.size() < 6 ? -1 : target[4] | target[5] << 8; }

int packedLocalDay(std::time_t when)
{
    // localtime_r counts years from 1900 and months from 0, hence the two corrections. The day is
    // that of the local time zone, unlike the UTC day of SOURCE_DATE_EPOCH.
    std::tm local{};
    localtime_r(&when, &local);
    return packDosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace

TEST(ConversionDate, DateOptionAndSourceDateEpochSetTheHeadersDate)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> epoch;
        int date;                      // packed; -1: a usage error
    };
    const int leapDay = packDosDate(2024, 2, 29);
    // The seconds sit on both sides of each day's edge: 1709164800 is 19782 * 86400, midnight UTC,
    // and 1709251199 is 86399 seconds later, still the same day.
    const Case cases[] = {
        {"a leap day", {"--date=2024-02-29"}, std::nullopt, leapDay},
        {"the first day", {"--date", "1980-01-01"}, std::nullopt, packDosDate(1980, 1, 1)},
        {"the last day", {"--date=2107-12-31"}, std::nullopt, packDosDate(2107, 12, 31)},
        {"no leap day", {"--date=2023-02-29"}, std::nullopt, -1},
        {"before 1980", {"--date=1979-12-31"}, std::nullopt, -1},
        {"after 2107", {"--date=2108-01-01"}, std::nullopt, -1},
        {"month 13", {"--date=2024-13-01"}, std::nullopt, -1},
        {"day 0", {"--date=2024-01-00"}, std::nullopt, -1},
        {"short fields", {"--date=2024-1-5"}, std::nullopt, -1},
        {"a space after", {"--date=2024-01-05 "}, std::nullopt, -1},
        {"a sign", {"--date=+024-01-05"}, std::nullopt, -1},
        {"empty", {"--date="}, std::nullopt, -1},
        // SOURCE_DATE_EPOCH: seconds since 1970, its UTC day.
        {"the epoch's first second of 1980", {}, "315532800", packDosDate(1980, 1, 1)},
        {"the last second before 1980", {}, "315532799", -1},
        {"a leap day's first second", {}, "1709164800", leapDay},
        {"a leap day's last second", {}, "1709251199", leapDay},
        {"leading zeros", {}, "0001709164800", leapDay},
        {"the last second of 2107", {}, "4354819199", packDosDate(2107, 12, 31)},
        {"the first second of 2108", {}, "4354819200", -1},
        {"no number", {}, "", -1},
        {"not a whole number", {}, "1709164800.5", -1},
        {"a letter", {}, "1709164800s", -1},
        {"a sign", {}, "+1709164800", -1},
        {"negative", {}, "-1", -1},
        {"a space before", {}, " 1709164800", -1},
        {"far too many digits", {}, "170916480017091648001709164800", -1},
        // --date wins, and a SOURCE_DATE_EPOCH that does not count is not looked at.
        {"--date over SOURCE_DATE_EPOCH", {"--date=2001-02-03"}, "1709164800", packDosDate(2001, 2, 3)},
        {"--date over a bad SOURCE_DATE_EPOCH", {"--date=2001-02-03"}, "soon", packDosDate(2001, 2, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DatedRun dated = runDated(c.args, c.epoch);
        if (c.date >= 0) {
            EXPECT_EQ(dated.run.status, 0) << dated.run.errors;
            EXPECT_EQ(headerDate(dated.target), c.date);
            EXPECT_EQ(dated.run.errors, "");
            continue;
        }
        EXPECT_EQ(dated.run.status, 2);
        EXPECT_EQ(dated.run.output, "");
        EXPECT_TRUE(dated.target.empty());
        // substr(7) drops "--date=", leaving "2023-02-29" for instance. A failing case must
        // therefore use the joined form: on a lone "--date" of six characters substr would throw.
        const std::string named = c.epoch ? "DOD2IZU: SOURCE_DATE_EPOCH '" + *c.epoch + "' is not a whole number"
                                          : "DOD2IZU: --date '" + c.args[0].substr(7) + "' is not a calendar day";
        // With start position 0, rfind can match only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(dated.run.errors.rfind(named, 0), 0u) << dated.run.errors;
        EXPECT_TRUE(dated.run.errors.ends_with("\nTry 'DOD2IZU --help' for more information.\n")) << dated.run.errors;
    }
}

TEST(ConversionDate, WithoutEitherTheDateIsToday)
{
    // The clock is read on both sides of the run, so that whichever day the program saw is among
    // the two compared.
    const std::time_t before = std::time(nullptr);
    const DatedRun dated = runDated({}, std::nullopt);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(dated.run.status, 0);
    // A run past midnight may have taken the day before.
    const int date = headerDate(dated.target);
    EXPECT_TRUE(date == packedLocalDay(before) || date == packedLocalDay(after)) << date;

    // The same bytes every time, whatever the day, once the date is given.
    const DatedRun first = runDated({"--date=2020-05-17"}, std::nullopt);
    // 1589673600 is midnight UTC of 2020-05-17, so both ways of giving the date must yield
    // identical files, date bytes included. The undated run is compared with sameConversion, which
    // leaves the date out.
    const DatedRun second = runDated({}, "1589673600");
    EXPECT_EQ(first.target, second.target);
    EXPECT_TRUE(sameConversion(first.target, dated.target));
}
