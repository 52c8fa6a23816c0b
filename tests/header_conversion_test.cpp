/*
 * Checks the header stage of the conversion, from recognising a module to the 2449 header bytes of
 * the target. Small tests cover the pure helpers for sizes, tags, dates and volumes. The others
 * build a module in memory and mostly pass it to runHeader, which calls convertHeader alone and
 * keeps the target, the console text, the state and the next source bytes for inspection. Refusal
 * lines are written from the outcome after the stage has returned, so those tests also run the
 * whole conversion through conversionConsole.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "convert/cell_translation.h"
#include "convert/conversion_state.h"
#include "convert/header_conversion.h"
#include "convert/stage_runner.h"
#include "module_builder.h"
#include "engine_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 22 + 4 * 32 + 45 * 512: the day, the month, and the years since 1980.
constexpr std::uint16_t kDate = 0x5A96;   // 2025-04-22

// Behind 16 leading bytes, 257 of the order table and 128 that follow it. 64 records of 32 bytes
// then end the header at 401 + 2048 = 2449.
constexpr std::size_t kRecordsOffset = 401;
constexpr std::size_t kRecordSize = 32;

// 19 name bytes, no loop, length 0, full volume, the four fixed bytes.
const Bytes kDefaultRecord = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0x80, 0x08, 0x00, 0x43};

// One convertHeader call on real files: `source` as the source file, a fresh target.
struct HeaderRun {
    bool recognised = false;
    std::string output;
    Bytes target;
    Bytes next;                        // the source bytes the next stage reads first
    // Stays with the result, so tests can read the layout, the sizes and the failure after the
    // call.
    std::unique_ptr<ConversionState> state = std::make_unique<ConversionState>();

    // Record `number` (from 1) as written to the target.
    Bytes record(int number) const
    {
        // Record 1 starts at 401, record 31 at 401 + 30 * 32 = 1361. Nothing checks the range
        // here, so tests assert the target's size before they ask for a record.
        const auto begin = target.begin() + static_cast<std::ptrdiff_t>(kRecordsOffset + (number - 1) * kRecordSize);
        return Bytes(begin, begin + kRecordSize);
    }
    // Bytes 19 to 22 of the record; 0xFFFFFFFF stands for no loop. The temporary copy lives until
    // the whole expression is done, so the pointer into it holds during the read.
    std::uint32_t loopStart(int number) const { return readLittleEndian32(&record(number)[19]); }
    std::uint8_t volume(int number) const { return record(number)[27]; }
};

// `readLimit`: the bytes the source may move before a read fails.
HeaderRun runHeader(const Bytes& source, std::uint64_t readLimit = std::numeric_limits<std::uint64_t>::max())
{
    // Runs the stage from memory to memory with a fixed date, so that equal sources give equal
    // targets whatever the day.
    HeaderRun run;
    ByteSource in = memorySource(source);
    in.readLimit = readLimit;
    ByteSink out = memorySink(run.target);
    Console console;
    console.capture = &run.output;
    run.state->console = &console;
    run.state->source = &in;
    run.state->sink = &out;
    run.state->date = kDate;
    // False for an unknown tag, too many channels and a read error alike; tests tell these apart
    // by layout.kind and failure.
    run.recognised = convertHeader(*run.state) == ModuleOutcome::converted;
    // Reads on from where the stage left the source, which shows whether it consumed too much or
    // too little. Cut to the bytes actually read, so it is shorter at the end of the source.
    run.next.resize(4);
    run.next.resize(readSource(in, run.next.data(), run.next.size()));
    EXPECT_TRUE(finishSink(out));
    // The console, source and sink are locals of this function while the state outlives it, so its
    // pointers to them are cleared.
    run.state->console = nullptr;
    run.state->source = nullptr;
    run.state->sink = nullptr;
    return run;
}

// The console of a whole conversion of `source` in memory, closed with its outcome's line as every caller closes it.
std::string conversionConsole(const Bytes& source)
{
    // For refused sources: the check at the end expects that not one byte reached the target.
    std::string text;
    Console console;
    console.capture = &text;
    ByteSource in = memorySource(source);
    Bytes target;
    ByteSink out = memorySink(target);
    ConversionOptions options;
    options.date = Date{2025, 4, 22};
    const ConversionResult result = runConversion(in, out, console, options);
    writeOutcome(console, result.outcome, result.details);
    EXPECT_TRUE(target.empty());
    return text;
}

// A module with nothing set but its tag.
Bytes withSignature(const std::string& tag) { return ModuleBuilder(tag).bytes(); }

// The test reads the clock its own way; nothing else runs while it does.
std::uint16_t packedLocalDate(std::time_t when)
{
    const std::tm local = *std::localtime(&when);   // NOLINT(concurrency-mt-unsafe)
    // tm_mon counts from 0 and tm_year from 1900, so both are shifted before packing. April 2025
    // comes as 3 and 125, and the 22nd packs to 22 + 128 + 23040 = 0x5A96.
    return static_cast<std::uint16_t>(local.tm_mday + (local.tm_mon + 1) * 32 + (local.tm_year + 1900 - 1980) * 512);
}

} // namespace

TEST(SampleSizes, WordsBecomeByteCountsWithNothingLost)
{
    struct Case {
        std::uint16_t word;
        std::uint32_t bytes;
    };
    // From 0x8000 on, the doubled value no longer fits 16 bits: 0x8005 words are 0x1000A bytes.
    const Case cases[] = {
        {0x0000, 0}, {0x0001, 2}, {0x0010, 32}, {0x1234, 0x2468}, {0x7FFF, 0xFFFE},
        {0x8000, 0x10000}, {0x8005, 0x1000A}, {0xFFFF, 131070},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        ModSampleInfo info{};
        // Each field gets its own value, so a mixed-up field shows.
        const std::uint16_t words[3] = {c.word, static_cast<std::uint16_t>(c.word ^ 0x0101),
                                        static_cast<std::uint16_t>(c.word ^ 0x0202)};
        // For the word 0x0001 the three fields hold 0x0001, 0x0100 and 0x0203.
        std::uint8_t* fields[3] = {info.length, info.loopStart, info.loopLength};
        for (int f = 0; f < 3; ++f) {
            // The file stores words high byte first: 0x1234 becomes 12 34.
            fields[f][0] = static_cast<std::uint8_t>(words[f] >> 8);
            fields[f][1] = static_cast<std::uint8_t>(words[f]);
        }
        // The kind matters for the loop start, which counts words here but bytes in a 15-sample
        // module.
        const ModSampleSizes sizes = sampleSizes(info, ModKind::tagged);
        EXPECT_EQ(sizes.length, c.bytes);
        EXPECT_EQ(sizes.loopStart, std::uint32_t{words[1]} * 2);
        EXPECT_EQ(sizes.loopLength, std::uint32_t{words[2]} * 2);
    }
}

TEST(SignatureRecognition, KnowsEveryTagOfTheLayout)
{
    constexpr ModKind kTagged = ModKind::tagged;
    constexpr ModKind kPaired = ModKind::pairedHalves;
    constexpr ModKind kTooMany = ModKind::tooManyChannels;
    constexpr ModKind kNone = ModKind::notRecognised;
    struct Case {
        const char* tag;
        ModKind kind;
        std::size_t channels;
    };
    // Too wide a module still reports its channel count, which its refusal line needs; an unknown
    // tag reports 0. Two-digit tags run from 10CH to 32CH, so 09CH and 33CH fall just outside.
    // Case and every one of the four characters count: "M.K " is no "M.K.".
    const Case cases[] = {
        {"M.K.", kTagged, 4}, {"M!K!", kTagged, 4}, {"M&K!", kTagged, 4}, {"N.T.", kTagged, 4},
        {"NSMS", kTagged, 4}, {"FLT4", kTagged, 4}, {"EXO4", kTagged, 4}, {"4CHN", kTagged, 4},
        {"8CHN", kTagged, 8}, {"1CHN", kTagged, 1}, {"2CHN", kTagged, 2}, {"3CHN", kTagged, 3},
        {"5CHN", kTagged, 5}, {"6CHN", kTagged, 6}, {"7CHN", kTagged, 7}, {"CD61", kTagged, 6},
        {"CD81", kTagged, 8}, {"OKTA", kTagged, 8}, {"OCTA", kTagged, 8},
        {"FLT8", kPaired, 8}, {"EXO8", kPaired, 8},
        {"9CHN", kTooMany, 9}, {"10CH", kTooMany, 10}, {"11CH", kTooMany, 11}, {"16CH", kTooMany, 16},
        {"24CH", kTooMany, 24}, {"29CH", kTooMany, 29}, {"32CH", kTooMany, 32},
        {"m.k.", kNone, 0}, {"M.k.", kNone, 0}, {"flt8", kNone, 0}, {"flt4", kNone, 0}, {"0CHN", kNone, 0},
        {"6chn", kNone, 0}, {"00CH", kNone, 0}, {"09CH", kNone, 0}, {"33CH", kNone, 0}, {"99CH", kNone, 0},
        {"16CN", kNone, 0}, {"10ch", kNone, 0}, {"1 CH", kNone, 0}, {"EXO6", kNone, 0}, {"N.T ", kNone, 0},
        {"CD62", kNone, 0}, {"okta", kNone, 0}, {"M.K ", kNone, 0}, {"    ", kNone, 0}, {"\0\0\0\0", kNone, 0},
    };
    for (const Case& c : cases) {
        // The explicit length keeps the tag of four zero bytes four characters long, where a plain
        // C string would end at once.
        SCOPED_TRACE(std::string(c.tag, 4));
        const ModSignature signature = recogniseSignature(reinterpret_cast<const std::uint8_t*>(c.tag));
        EXPECT_EQ(signature.kind, c.kind);
        EXPECT_EQ(signature.channels, c.channels);
    }
}

// Five bits of day, four of month and seven of year: 2107 is 1980 + 127, the last year that fits.
TEST(DosDate, PacksDayMonthAndYearSince1980)
{
    EXPECT_EQ(packDosDate(1980, 1, 1), 0x0021);
    EXPECT_EQ(packDosDate(1994, 7, 15), 15 + 7 * 32 + 14 * 512);
    EXPECT_EQ(packDosDate(2024, 2, 29), 0x585D);
    EXPECT_EQ(packDosDate(2107, 12, 31), 0xFF9F);
}

// 64 * 4 = 256 would wrap to 0 in a byte, so full volume and whatever lies above it give 255,
// while 63 still gives 252.
TEST(VolumeConversion, ScalesByFourAndFullVolumeIs255)
{
    const std::pair<int, int> cases[] = {{0, 0},     {1, 4},     {32, 128},  {63, 252},
                                         {64, 255},  {65, 255},  {128, 255}, {255, 255}};
    for (const auto& [source, expected] : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(convertVolume(static_cast<std::uint8_t>(source)), expected);
    }
}

TEST(ConvertHeader, PrintsTheRecognitionLineAndWritesTheHeader)
{
    struct Case {
        const char* tag;
        int channels;
        const char* line;
    };
    // The line for M.K. ends in three dots with the tag's own last dot among them; the other tags
    // are followed by three of their own.
    const Case cases[] = {
        {"M.K.", 4, "converting 4 channel M.K...\r\n"},
        {"8CHN", 8, "converting 8 channel 8CHN...\r\n"},
        {"6CHN", 6, "converting 6 channel 6CHN...\r\n"},
        {"M!K!", 4, "converting 4 channel M!K!...\r\n"},
        {"OCTA", 8, "converting 8 channel OCTA...\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        ModuleBuilder module(c.tag);
        // Fills the first cell of the first pattern, whose bytes the last check compares with what
        // the next stage would read.
        module.cell(0, 0, 0, 428, 1);
        const Bytes source = module.bytes();
        const HeaderRun run = runHeader(source);
        EXPECT_TRUE(run.recognised);
        EXPECT_EQ(run.output, c.line);
        EXPECT_EQ(run.state->layout.channels, c.channels);
        ASSERT_EQ(run.target.size(), 2449u);
        // The bytes on disk are the header held in memory.
        EXPECT_EQ(std::memcmp(run.target.data(), &run.state->vornHeader, 2449), 0);
        // The pattern stage reads on right behind the header.
        EXPECT_EQ(run.next, Bytes(source.begin() + 1084, source.begin() + 1088));
    }
}

TEST(ConvertHeader, RejectsUnknownShortAndEmptySourcesWithoutWriting)
{
    Bytes cutBeforeTag = ModuleBuilder("M.K.").bytes();
    cutBeforeTag.resize(1083);  // "M.K" and no final dot
    Bytes lowerCase = withSignature("m.k.");
    // An unknown tag alone does not settle it, since a 15-sample module has none: these sources
    // must fail that check too. The last two are too short for any header.
    const Bytes sources[] = {withSignature("FLT9"), withSignature("33CH"), lowerCase, cutBeforeTag, Bytes(100, 0),
                             Bytes{}};
    for (const Bytes& source : sources) {
        SCOPED_TRACE(source.size());
        const HeaderRun run = runHeader(source);
        EXPECT_FALSE(run.recognised);
        // The text must match as a whole, so this also shows that no "converting" line was printed
        // before the refusal.
        EXPECT_EQ(conversionConsole(source), "Not an regonised MOD module.\r\n");
        EXPECT_EQ(run.state->layout.kind, ModKind::notRecognised);
        EXPECT_TRUE(run.target.empty());
    }
}

TEST(ConvertHeader, RefusesWiderModulesByTheirChannelsWithoutWriting)
{
    // The narrowest and the widest of the refused tags, one from each way of writing the channel
    // count.
    for (const auto& [tag, line] : {std::pair{"9CHN", "9 channel 9CHN module: more channels than the 8 Vorn holds.\r\n"},
                                    std::pair{"32CH", "32 channel 32CH module: more channels than the 8 Vorn holds.\r\n"}}) {
        SCOPED_TRACE(tag);
        const HeaderRun run = runHeader(withSignature(tag));
        EXPECT_FALSE(run.recognised);
        EXPECT_EQ(conversionConsole(withSignature(tag)), line);
        EXPECT_EQ(run.state->layout.kind, ModKind::tooManyChannels);
        EXPECT_TRUE(run.target.empty());
    }
}

TEST(ConvertHeader, AFifteenSampleHeaderIsTakenOverAsThe31SampleOne)
{
    ModuleBuilder module;
    module.title("fifteen");
    // The table holds 2, 0, 1, so the highest entry makes three patterns.
    module.order(0, 2).order(1, 0).order(2, 1).songLength(3);
    module.sample(1).data = Bytes(64, 1);
    module.sample(1).volume = 32;
    module.sample(15).name = "last";
    module.sample(15).data = Bytes(10, 15);
    module.cell(0, 0, 0, 428, 15);
    const Bytes source = module.fifteenSampleBytes(0x78);
    const HeaderRun run = runHeader(source);
    ASSERT_TRUE(run.recognised);
    EXPECT_EQ(run.output, "converting 4 channel 15-sample module...\r\n");
    EXPECT_EQ(run.state->layout.channels, 4u);
    // The header of the M.K. module of the same song, with records 16 to 31
    // and the tag all zero, and the same Vorn header.
    const Bytes equivalent = module.bytes();
    const auto* header = reinterpret_cast<const std::uint8_t*>(&run.state->modHeader);
    // The first 470 bytes, title and 15 records of 30 bytes, stand at the same place in both kinds
    // of module. The 480 zero bytes after them are the 16 records that a 15-sample module lacks.
    EXPECT_EQ(Bytes(header, header + 470), Bytes(equivalent.begin(), equivalent.begin() + 470));
    EXPECT_EQ(Bytes(header + 470, header + 950), Bytes(480, 0));
    // The last 134 bytes of the header: the song length and the byte after it, the 128 orders,
    // which the source keeps at 472, and the four tag bytes.
    Bytes tail = {3, 0};                                  // song length; byte 471 is not taken over
    tail.insert(tail.end(), source.begin() + 472, source.begin() + 600);
    tail.insert(tail.end(), 4, 0);
    EXPECT_EQ(Bytes(header + 950, header + 1084), tail);
    EXPECT_EQ(run.target, runHeader(equivalent).target);
    EXPECT_EQ(run.state->layout.patternCount, 3u);
    // The first pattern was only looked at to recognise the module: the pattern stage reads it first.
    EXPECT_EQ(run.next, Bytes(source.begin() + 600, source.begin() + 604));
}

TEST(ConvertHeader, PairedHalvesOrdersCountEightChannelPatterns)
{
    ModuleBuilder module("8CHN", 8);
    // Numbers of whole 8-channel patterns. The paired file counts halves instead, so pattern 2
    // stands there as 4, and the stage must bring it back to 2.
    module.order(0, 1).order(1, 0).order(2, 2).order(3, 1);
    const Bytes source = module.pairedHalvesBytes("EXO8", true);
    const HeaderRun run = runHeader(source);
    ASSERT_TRUE(run.recognised);
    EXPECT_EQ(run.output, "converting 8 channel EXO8...\r\n");
    EXPECT_EQ(Bytes(run.state->modHeader.orders, run.state->modHeader.orders + 5), (Bytes{1, 0, 2, 1, 0}));
    EXPECT_EQ(run.state->layout.patternCount, 3u);
    // Two halves of 4 channels * 256 bytes each.
    EXPECT_EQ(run.state->layout.patternSize, 2048u);
    // The same song as a plain 8CHN module must give the very same header.
    EXPECT_EQ(run.target, runHeader(module.bytes()).target);
}

// Without a tag the stage has to look into the pattern data before it can decide. A read that
// fails there must come out as a reading failure and not as an unknown module.
TEST(ConvertHeader, AReadErrorWhileTellingA15SampleModuleIsReported)
{
    // Past the 1084 bytes of a 31-sample header, inside the first pattern.
    const HeaderRun run = runHeader(ModuleBuilder().fifteenSampleBytes(), 1200);
    EXPECT_FALSE(run.recognised);
    EXPECT_EQ(run.state->failure, Failure::reading);
    EXPECT_EQ(run.output, "");
    EXPECT_TRUE(run.target.empty());
}

TEST(ConvertHeader, AFileOfExactlyTheHeaderSizeIsRecognised)
{
    // Cut right behind the tag, with no pattern data at all. The header stage still accepts it and
    // writes a full header.
    Bytes source = ModuleBuilder("M.K.").bytes();
    source.resize(1084);
    const HeaderRun run = runHeader(source);
    EXPECT_TRUE(run.recognised);
    EXPECT_EQ(run.target.size(), 2449u);
}

TEST(ConvertHeader, OrdersEndAtTheSongLengthAndEveryStoredPatternIsConverted)
{
    struct Case {
        int lengthByte;
        std::size_t played;
    };
    // 0 and anything past 128 stand for the whole table.
    const Case cases[] = {{1, 1}, {3, 3}, {127, 127}, {128, 128}, {0, 128}, {129, 128}, {255, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengthByte);
        ModuleBuilder module;
        // Position 3 and position 127 hold the entries that tell the cases apart: a song of length
        // 3 plays 1, 0, 2 and leaves out the 5, and the 9 is played when the length covers the
        // whole table.
        module.order(0, 1).order(1, 0).order(2, 2).order(3, 5).order(127, 9).songLength(c.lengthByte);
        const Bytes source = module.bytes();
        const Converted out = convert(source);
        ASSERT_EQ(out.run.status, 0);

        Bytes expected(257, 0xFF);  // the lead byte, then 256 orders
        // Orders start at 952 in the source and at 17 in the target. For length 3 bytes 17 to 19
        // are 1, 0, 2, and the rest stay 0xFF.
        std::copy(source.begin() + 952, source.begin() + 952 + static_cast<std::ptrdiff_t>(c.played), expected.begin() + 1);
        EXPECT_EQ(Bytes(out.vrn.begin() + 16, out.vrn.begin() + 273), expected);
        EXPECT_EQ(Bytes(out.vrn.begin() + 273, out.vrn.begin() + 401), Bytes(128, 63));
        // Patterns after the song's end are still stored, up to the highest entry of the whole table.
        EXPECT_EQ(out.vrn.size(), 2449u + 10 * 1536u);
    }
}

TEST(ConvertHeader, FixedFieldsAndTheGivenDate)
{
    const HeaderRun run = runHeader(withSignature("M.K."));
    ASSERT_EQ(run.target.size(), 2449u);
    EXPECT_EQ(Bytes(run.target.begin(), run.target.begin() + 4), (Bytes{'V', 'o', 'r', 'n'}));
    // Low byte first, unlike the words of the source.
    EXPECT_EQ(run.target[4] | run.target[5] << 8, kDate);
    EXPECT_EQ(Bytes(run.target.begin() + 6, run.target.begin() + 16),
              (Bytes{0x16, 0x00, 0, 0, 0, 0, 'V', 'n', '0', '8'}));
}

TEST(DosDate, TodayIsTheLocalDate)
{
    // One reading before the call and one after it. On the same day both pack to the same value,
    // and the date must match it.
    const std::time_t before = std::time(nullptr);
    const std::uint16_t date = todaysDate();
    // The call may cross midnight; either side of it is right.
    const std::uint16_t atStart = packedLocalDate(before);
    const std::uint16_t atEnd = packedLocalDate(std::time(nullptr));
    EXPECT_TRUE(date == atStart || date == atEnd) << date << " vs " << atStart << "/" << atEnd;
}

TEST(ConvertHeader, SampleRecordsTakeNameLoopAndVolume)
{
    ModuleBuilder module;
    // 1: long name, 22 bytes; only 19 are kept.
    module.sample(1).name = "ABCDEFGHIJKLMNOPQRSTUV";
    // Without data a record would keep its default volume and the 32 below would not show.
    module.sample(1).data = Bytes(64, 1);
    module.sample(1).volume = 32;
    // 2: a one-word loop is no loop.
    module.sample(2).data = Bytes(400, 2);
    module.sample(2).loopStartWords = 100;
    module.sample(2).loopLengthWords = 1;
    // 3: a loop from the very first byte.
    module.sample(3).data = Bytes(400, 3);
    // Start 0 with a real loop must come out as 0, distinct from the 0xFFFFFFFF of no loop.
    module.sample(3).loopStartWords = 0;
    module.sample(3).loopLengthWords = 2;
    // 4: loop start in words becomes bytes.
    module.sample(4).data = Bytes(400, 4);
    module.sample(4).loopStartWords = 100;
    module.sample(4).loopLengthWords = 50;
    // 5: a loop start beyond 64 KB keeps its size.
    module.sample(5).lengthWordsOverride = 0xFFFF;
    module.sample(5).loopStartWords = 0x9000;
    module.sample(5).loopLengthWords = 0x100;
    // 6: no data; keeps every default but its name.
    module.sample(6).name = "empty";
    module.sample(6).volume = 10;
    module.sample(6).loopStartWords = 4;
    module.sample(6).loopLengthWords = 8;
    // 7: a zero loop length is no loop either.
    module.sample(7).data = Bytes(40, 7);
    module.sample(7).loopStartWords = 4;
    module.sample(7).loopLengthWords = 0;

    const HeaderRun run = runHeader(module.bytes());
    ASSERT_EQ(run.target.size(), 2449u);

    const Bytes first = run.record(1);
    EXPECT_EQ(std::string(first.begin(), first.begin() + 19), "ABCDEFGHIJKLMNOPQRS");
    EXPECT_EQ(run.volume(1), 128);
    EXPECT_EQ(run.loopStart(1), 0xFFFFFFFFu);

    EXPECT_EQ(run.loopStart(2), 0xFFFFFFFFu);
    EXPECT_EQ(run.loopStart(3), 0u);
    EXPECT_EQ(run.loopStart(4), 200u);
    EXPECT_EQ(run.loopStart(5), 0x12000u);
    // The sizes are indexed from 0, so sample 5 is entry 4.
    EXPECT_EQ(run.state->sampleSizes[4].length, 131070u);
    EXPECT_EQ(run.loopStart(7), 0xFFFFFFFFu);

    // The volume of 10 and the loop at word 4 must leave no trace: the record keeps volume 255 and
    // no loop.
    Bytes expectedEmpty = kDefaultRecord;
    std::memcpy(expectedEmpty.data(), "empty", 5);
    EXPECT_EQ(run.record(6), expectedEmpty);

    // The length and the four fixed bytes are not this stage's to set.
    for (int number = 1; number <= 7; ++number) {
        SCOPED_TRACE(number);
        const Bytes record = run.record(number);
        // Bytes 23 to 26 hold the length, still zero even for the samples that have data.
        EXPECT_EQ(Bytes(record.begin() + 23, record.begin() + 27), Bytes(4, 0));
        EXPECT_EQ(Bytes(record.begin() + 28, record.end()), (Bytes{0x80, 0x08, 0x00, 0x43}));
    }
}

TEST(ConvertHeader, VolumesOfEveryRecord)
{
    const int volumes[] = {0, 1, 32, 63, 64, 65, 128, 255};
    const int expected[] = {0, 4, 128, 252, 255, 255, 255, 255};
    ModuleBuilder module;
    for (int i = 0; i < 8; ++i) {
        // Spread over the records, up to the last one.
        TestSample& sample = module.sample(i == 7 ? 31 : i + 1);
        // Any data will do, but there must be some: a record without it stays at 255 and would
        // ignore the volume set here.
        sample.data = Bytes(8, 0);
        sample.volume = static_cast<std::uint8_t>(volumes[i]);
    }
    const HeaderRun run = runHeader(module.bytes());
    ASSERT_EQ(run.target.size(), 2449u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(volumes[i]);
        EXPECT_EQ(run.volume(i == 7 ? 31 : i + 1), expected[i]);
    }
}

TEST(ConvertHeader, RecordsWithoutDataAndRecords32To64KeepTheirDefaults)
{
    // Every source record filled except its length: nothing but the name is taken over.
    ModuleBuilder empty;
    // Had they been taken over, volume 40 would show as 160 and the loop start as 20.
    for (int s = 1; s <= 31; ++s) {
        empty.sample(s).name = "name" + std::to_string(s);
        empty.sample(s).volume = 40;
        empty.sample(s).finetune = 3;
        empty.sample(s).loopStartWords = 10;
        empty.sample(s).loopLengthWords = 20;
    }
    const HeaderRun emptyRun = runHeader(empty.bytes());
    ASSERT_EQ(emptyRun.target.size(), 2449u);
    for (int s = 1; s <= 31; ++s) {
        SCOPED_TRACE(s);
        Bytes expected = kDefaultRecord;
        const std::string name = "name" + std::to_string(s);
        std::memcpy(expected.data(), name.data(), name.size());
        EXPECT_EQ(emptyRun.record(s), expected);
    }

    // Every source record in use: records 32 to 64 stay at their defaults all the same.
    ModuleBuilder full;
    for (int s = 1; s <= 31; ++s) {
        // 22 characters fill the source's name field, more than the 19 a Vorn record keeps, so a
        // name copied too far would show.
        full.sample(s).name = std::string(22, static_cast<char>('a' + s % 26));
        full.sample(s).data = Bytes(400, 0);
        full.sample(s).volume = 50;
        full.sample(s).loopStartWords = 10;
        full.sample(s).loopLengthWords = 20;
    }
    const HeaderRun fullRun = runHeader(full.bytes());
    ASSERT_EQ(fullRun.target.size(), 2449u);
    // Proves that the last source record was really converted, 10 words becoming 20 bytes, before
    // the records behind it are checked.
    EXPECT_EQ(fullRun.loopStart(31), 20u);
    // A source has at most 31 samples, but the header holds 64 records; the last begins at 401 +
    // 63 * 32 = 2417 and ends with the header.
    for (int s = 32; s <= 64; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(fullRun.record(s), kDefaultRecord);
    }
}
