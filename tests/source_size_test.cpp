// What the size of a source settles, where it is known (a file, or memory)
// and where it is not (standard input): a WOW module, order entries past the
// song that name patterns the file does not store, whether a file is a
// 15-sample module, and how much of its layout a source that ends early lacks.
#include <gtest/gtest.h>

#include <functional>

#include "driver_support.h"
#include "io/byte_io.h"
#include "same_song.h"
#include "vorn_expectations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kWowLine = "converting 8 channel WOW module...";
const std::string kFourChannelLine = "converting 4 channel M.K...";
const std::string kFifteenLine = "converting 4 channel 15-sample module...";

// Sample bytes whose every cell-sized step has a top bit set in its first byte.
Bytes loudData(std::size_t size)
{
    Bytes data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(0x80 + i % 0x70);
    return data;
}

// An 8-channel song under M.K., as a WOW module holds it: three patterns
// with notes in every channel, every sample at finetune 0 and volume 64.
ModuleBuilder wowModule(const std::string& tag = "M.K.")
{
    ModuleBuilder module(tag, 8);
    module.order(0, 0).order(1, 2).order(2, 1);
    for (int c = 0; c < 8; ++c)
        module.cell(c % 3, 4 * c, c, 428, static_cast<std::uint8_t>(1 + c % 3));
    module.sample(1).data = loudData(600);
    module.sample(2).data = rampData(300);
    module.sample(3).data = loudData(1000);
    module.sample(3).loopLengthWords = 100;
    return module;
}

// Where a 4-channel module of its three patterns would have its sample data:
// row 32 of pattern 1, of 8 channels.
constexpr std::size_t kWowProbe = 1084 + 3 * 1024;

// A 4-channel song of two patterns whose samples are `sizes` bytes.
ModuleBuilder fourChannelSong(const std::vector<std::size_t>& sizes)
{
    ModuleBuilder module;
    module.order(0, 0).order(1, 1);
    module.cell(0, 0, 0, 428, 1).cell(1, 10, 3, 214, 3).cell(1, 20, 2, 0, 0, 0xF, 0x03);
    for (std::size_t s = 0; s < sizes.size(); ++s)
        module.sample(static_cast<int>(s) + 1).data = rampData(sizes[s]);
    return module;
}

std::string firstLine(const std::string& console) { return console.substr(0, console.find("\r\n")); }

// The built program on `source` written as a file, read by its name or as
// standard input, where its size counts as unknown.
RunResult runProgramOn(const Bytes& source, bool standardInput, const std::vector<std::string>& options = {})
{
    TempDir dir;
    writeFile(dir.file("song.MOD"), source);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "song.VRN", standardInput ? "-" : "song.MOD"});
    RunOptions run;
    run.directory = dir.path().string();
    if (standardInput)
        run.inChild = inputFrom(dir.file("song.MOD"));
    return runProgram(args, run);
}

Bytes cut(const Bytes& bytes, std::size_t size) { return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)}; }

Bytes padded(Bytes bytes, std::size_t more)
{
    bytes.insert(bytes.end(), more, 0x5A);
    return bytes;
}

} // namespace

TEST(WowModules, EachRuleAloneDecidesAgainst)
{
    using Change = std::function<void(Bytes&)>;
    struct Case {
        const char* what;
        Change change;
        std::string line;
    };
    auto straySampleCells = [](int count) {
        return [count](Bytes& b) {
            for (int cell = 0; cell < count; ++cell)
                b[kWowProbe + static_cast<std::size_t>(cell) * 4 * 15] |= 0x20;
        };
    };
    const Case cases[] = {
        {"as saved", [](Bytes&) {}, kWowLine},
        {"a byte more", [](Bytes& b) { b.push_back(0); }, kWowLine},
        {"two bytes more", [](Bytes& b) { b.insert(b.end(), 2, 0); }, kFourChannelLine},
        {"a byte less", [](Bytes& b) { b.pop_back(); }, kFourChannelLine},
        {"finetune 1", [](Bytes& b) { b[20 + 24] = 1; }, kFourChannelLine},
        {"finetune byte 0x10", [](Bytes& b) { b[20 + 24] = 0x10; }, kFourChannelLine},
        {"volume 63", [](Bytes& b) { b[20 + 30 + 25] = 63; }, kFourChannelLine},
        {"an empty sample at finetune 5 and volume 0", [](Bytes& b) { b[20 + 19 * 30 + 24] = 5; b[20 + 19 * 30 + 25] = 0; }, kWowLine},
        {"restart byte 1", [](Bytes& b) { b[951] = 1; }, kFourChannelLine},
        {"16 cells with a top bit where 4 channels have samples", straySampleCells(16), kWowLine},
        {"17 cells with a top bit there", straySampleCells(17), kFourChannelLine},
        {"tag M!K!", [](Bytes& b) { std::copy_n("M!K!", 4, b.begin() + 1080); }, "converting 4 channel M!K!..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes source = wowModule().bytes();
        c.change(source);
        const dod2izu::Result result = convertOn(source, false);
        ASSERT_TRUE(result.converted) << result.console;
        EXPECT_EQ(firstLine(result.console), c.line);
    }

    // Standard input has no size to tell: the tag decides.
    const RunResult piped = runProgramOn(wowModule().bytes(), true);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(firstLine(piped.output), kFourChannelLine);
}

TEST(WowModules, AFourChannelModuleOfTheSizeStaysOne)
{
    // The size of a WOW module of two patterns: two more 4-channel patterns' worth after the samples.
    ModuleBuilder module = fourChannelSong({1500, 700});
    module.sample(1).data = loudData(1500);
    const Bytes plain = module.bytes();
    const Bytes source = padded(plain, 2 * 1024);
    expectConvertsAs(source, plain, kFourChannelLine);

    // Only what stands where the second half would be tells it from one.
    module.sample(1).data = Bytes(1500, 0);
    const dod2izu::Result quiet = convertOn(padded(module.bytes(), 2 * 1024), false);
    ASSERT_TRUE(quiet.converted);
    EXPECT_EQ(firstLine(quiet.console), kWowLine);
}

TEST(StrayOrderEntries, PatternsTheFileDoesNotHoldAreLeftOut)
{
    // Past the song of two positions, entry 5 names a pattern that no file below stores.
    const ModuleBuilder four = fourChannelSong({300, 0, 400});
    ModuleBuilder eight("8CHN", 8);
    eight.order(0, 0).order(1, 1).cell(1, 3, 7, 428, 1);
    eight.sample(1).data = rampData(500);
    struct Case {
        const char* what;
        Bytes equivalent;
        std::size_t orders;            // where the order list stands in the file
        std::uint8_t stray;
        std::string line;
    };
    const Case cases[] = {
        {"M.K.", four.bytes(), 952, 9, kFourChannelLine},
        {"8CHN", eight.bytes(), 952, 200, "converting 8 channel 8CHN..."},
        {"FLT8", eight.pairedHalvesBytes("FLT8"), 952, 19, "converting 8 channel FLT8..."},
        // A real one names 64 patterns while its song plays 16.
        {"15 samples", four.fifteenSampleBytes(), 472, 63, kFifteenLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes source = c.equivalent;
        source[c.orders + 5] = c.stray;
        expectConvertsAs(source, c.equivalent, c.line);
    }

    // A file that holds some of the patterns named: as many as it holds are converted.
    ModuleBuilder some = four;
    some.order(5, 4).songLength(2);
    Bytes holdsSome = some.bytes();
    holdsSome[952 + 5] = 9;
    expectConvertsAs(holdsSome, some.bytes(), kFourChannelLine);
}

TEST(StrayOrderEntries, StandWhereTheFileHoldsThemOrItsSizeIsUnknown)
{
    ModuleBuilder stored = fourChannelSong({300, 0, 400});
    stored.order(5, 9).songLength(2);
    const dod2izu::Result all = convertOn(stored.bytes(), false);
    ASSERT_TRUE(all.converted);
    EXPECT_EQ(all.module.size(), 2449u + 10 * 1536 + 700);

    // On standard input the stray entry counts: its patterns are read from the sample data.
    Bytes source = fourChannelSong({300, 0, 400}).bytes();
    source[952 + 5] = 9;
    const RunResult piped = runProgramOn(source, true, {"-v"});
    EXPECT_EQ(piped.status, 0);
    EXPECT_NE(piped.output.find(patternLine(10, 10 * 1536)), std::string::npos) << piped.output;
    EXPECT_NE(piped.errors.find("source ends early: 8192 bytes missing, from pattern 2\n"), std::string::npos)
        << piped.errors;
}

TEST(FifteenSampleSize, AFileIsOneOnlyWhereItsSizeFitsTheSong)
{
    const Bytes whole = fourChannelSong({300, 0, 400, 100}).fifteenSampleBytes();
    const std::size_t patternsEnd = 600 + 2 * 1024;
    const std::size_t samples = 800;
    ASSERT_EQ(whole.size(), patternsEnd + samples);
    Bytes noSecondPattern = whole;
    noSecondPattern[472 + 1] = 0;                        // the song plays pattern 0 twice; entry 5 names pattern 1
    noSecondPattern[472 + 5] = 1;
    struct Case {
        const char* what;
        Bytes source;
        bool recognised;
        bool recognisedOnStandardInput;
    };
    const Case cases[] = {
        {"whole", whole, true, true},
        {"2 bytes over", padded(whole, 2), true, true},
        {"64 KB more than its samples", padded(whole, 65536), true, true},
        {"a byte more than that", padded(whole, 65537), false, true},
        {"7% short, inside its samples", cut(whole, whole.size() * 93 / 100), true, true},
        {"its patterns and no sample", cut(whole, patternsEnd), true, true},
        {"cut inside pattern 1", cut(whole, patternsEnd - 1), false, true},
        // A stray entry names a pattern that is not there: the song's are.
        {"stray entry, the song's pattern there", cut(noSecondPattern, 600 + 1024 + samples), true, true},
        {"stray entry, the song's pattern short", cut(noSecondPattern, 600 + 1023 + samples), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dod2izu::Result result = convertOn(c.source, false);
        EXPECT_EQ(result.converted, c.recognised) << result.console;
        EXPECT_EQ(firstLine(result.console), c.recognised ? kFifteenLine : "Not an regonised MOD module.");
        const RunResult piped = runProgramOn(c.source, true);
        EXPECT_EQ(piped.status, c.recognisedOnStandardInput ? 0 : 1);
    }
}

TEST(SourceEndsEarly, TheReportSaysHowMuchIsMissingAndWhereItStarts)
{
    // Samples of 300, 0, 400 (with a loop tail of 200) and 100 bytes after two patterns: 3932 bytes.
    ModuleBuilder module = fourChannelSong({300, 0, 400, 100});
    module.sample(3).loopLengthWords = 100;
    const Bytes whole = module.bytes();
    ASSERT_EQ(whole.size(), 3932u);
    ModuleBuilder stray = module;
    stray.order(5, 9).songLength(2);
    const Bytes fifteen = module.fifteenSampleBytes();
    struct Case {
        const char* what;
        Bytes source;
        std::string line;              // empty: none
        std::uint64_t missing;
    };
    const Case cases[] = {
        {"whole", whole, "", 0},
        {"the header alone", cut(whole, 1084), "2848 bytes missing, from pattern 0", 2848},
        {"at pattern 1's start", cut(whole, 2108), "1824 bytes missing, from pattern 1", 1824},
        {"inside pattern 1", cut(whole, 2208), "1724 bytes missing, from pattern 1", 1724},
        {"at sample 1's start", cut(whole, 3132), "800 bytes missing, from sample 1", 800},
        {"inside sample 1", cut(whole, 3282), "650 bytes missing, from sample 1", 650},
        {"at sample 3's start, after the empty sample 2", cut(whole, 3432), "500 bytes missing, from sample 3", 500},
        {"inside sample 3's loop tail", cut(whole, 3782), "150 bytes missing, from sample 3", 150},
        {"a byte short", cut(whole, 3931), "1 byte missing, from sample 4", 1},
        // Entry 5 names pattern 9, and the file cannot hold the song's two: all ten are needed.
        {"stray entry, inside pattern 1", cut(stray.bytes(), 2208), "9916 bytes missing, from pattern 1", 9916},
        {"15 samples, inside sample 3", cut(fifteen, fifteen.size() - 150), "150 bytes missing, from sample 3", 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const dod2izu::Result result = convertOn(c.source, false);
        ASSERT_TRUE(result.converted) << result.console;
        EXPECT_EQ(result.sourceShortBy, c.missing);
        const std::string line = "source ends early: " + c.line;
        EXPECT_EQ(result.losses.back() == line, !c.line.empty()) << result.losses.back();
        // The same on standard input, where the end is found by reading to it.
        const RunResult piped = runProgramOn(c.source, true, {"-v"});
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.errors.ends_with(line + "\n"), !c.line.empty()) << piped.errors;
        if (c.line.empty()) {
            EXPECT_EQ(piped.errors.find("source ends early"), std::string::npos) << piped.errors;
        }
    }
}

TEST(SourceSize, APipeHasNone)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ByteSource piped = fileSource(fds[0]);
    EXPECT_FALSE(piped.size.has_value());
    closeSource(piped);
    ::close(fds[1]);
}
