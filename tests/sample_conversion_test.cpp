// The sample stage: the resampler on its own, and whole conversions of modules built here.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "convert/conversion_state.h"
#include "convert/sample_conversion.h"
#include "module_builder.h"
#include "engine_support.h"
#include "vorn_expectations.h"

namespace {

constexpr std::size_t kHeaderBytes = kVornHeaderBytes;
constexpr std::size_t kPatternBytes = kVornPatternBytes;

// Bytes that tell their source index apart far beyond 256.
std::vector<std::uint8_t> noiseData(std::size_t size, std::uint32_t seed = 1)
{
    // The state is a linear congruential generator that wraps modulo 2^32, so one size and seed
    // give the same bytes on every run. A test can therefore ask for the same data again or give
    // each sample a different seed.
    std::vector<std::uint8_t> data(size);
    for (std::uint8_t& b : data) {
        seed = seed * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very few
        // steps; the lowest one merely alternates.
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return data;
}

// The tests compare this text with the console output byte for byte, so its spelling, leading
// newline and indent must stay in step with what the converter prints.
const std::string kFinetuneWarning = "\n    WARNING: VORNTRACKER DOESN`T HAVE FINETUNE. PLEASE RESAMPLE.\r\n";

std::string loopWarning(long dropped)
{
    // `dropped` counts source bytes from the loop end to the end of the sample: 900 bytes with a
    // loop end at 500 give 400.
    return "\n    WARNING: UNUSED SAMPLE LOOP TRUCATED BY " + std::to_string(dropped) + " bytes.\r\n";
}

// One sample resampled by resampleSample alone, from memory into memory.
struct Resampled {
    std::vector<std::uint8_t> written;
    // Read back from the sample's header record, so it can disagree with the size of `written` if
    // the resampler counts wrongly.
    std::uint32_t recordLength = 0;
    // The running total kept in the conversion state. It equals one sample's length here because
    // each run starts from a fresh state.
    std::int32_t sampleTotal = 0;
};

// Sets up just enough conversion state to call resampleSample without the header and pattern
// stages. No loop is set up, so the whole of `source` is passed as the length to resample.
Resampled resampleAlone(const std::vector<std::uint8_t>& source, std::uint8_t finetune)
{
    Resampled result;
    ByteSource in = memorySource(source);
    ByteSink out = memorySink(result.written);
    auto state = std::make_unique<ConversionState>();
    std::string console;
    Console capture;
    capture.capture = &console;
    state->console = &capture;
    state->source = &in;
    state->sink = &out;
    // Sample numbers count from 1 and the header arrays from 0, so sample 1 in the call below uses
    // samples[0] here and in the record read afterwards.
    state->modHeader.samples[0].finetune = finetune;
    // The defaults must go in before the resampling, which stores its length in this same header.
    setVornHeaderDefaults(state->vornHeader);

    resampleSample(*state, 1, static_cast<std::uint32_t>(source.size()));
    // The sink is finished before `written` is handed to the caller, and a failure to finish it is
    // reported here rather than as a puzzling difference in the data.
    EXPECT_TRUE(finishSink(out));
    EXPECT_EQ(state->failure, Failure::none);
    EXPECT_EQ(console, "");
    result.recordLength = readLittleEndian32(state->vornHeader.samples[0].length);
    result.sampleTotal = state->sampleBytes;
    return result;
}

// The converted data of each sample of a one-pattern module, cut by the record lengths.
std::vector<std::vector<std::uint8_t>> sampleData(const std::vector<std::uint8_t>& vrn, int samples)
{
    std::vector<std::vector<std::uint8_t>> data;
    // Sample data begins right after the header and the single pattern. A module with more
    // patterns would need a larger offset.
    std::size_t at = kHeaderBytes + kPatternBytes;
    for (int s = 1; s <= samples; ++s) {
        const std::size_t length = recordLength(vrn, s);
        // A record that reaches past the end of the file stops the walk, so the result can hold
        // fewer than `samples` entries. Callers assert its size before they index it. A record of
        // length 0 still adds an empty entry, which keeps the numbering intact.
        if (at + length > vrn.size())
            break;
        data.emplace_back(vrn.begin() + static_cast<std::ptrdiff_t>(at), vrn.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return data;
}

// A module whose sample 1 is `length` bytes of noise with a loop.
ModuleBuilder loopedModule(std::size_t length, std::uint8_t finetune, std::uint16_t loopStartWords,
                           std::uint16_t loopLengthWords)
{
    // Loop start and length are in words of two bytes: a start of 100 and a length of 150 describe
    // a loop from byte 200 to byte 500. The loop may lie partly or wholly outside the data, which
    // some tests rely on.
    ModuleBuilder module;
    TestSample& looped = module.sample(1);
    looped.data = noiseData(length);
    looped.finetune = finetune;
    looped.loopStartWords = loopStartWords;
    looped.loopLengthWords = loopLengthWords;
    return module;
}

} // namespace

// Checks the resampler against the reference loop, and both against numbers fixed by hand, so that
// an error common to the two would still show. Shortening skips source bytes: at finetune 1,
// output 141 is source byte 141 but output 142 is source byte 143. Lengthening repeats them: at
// finetune 8, outputs 0 and 1 are both source byte 0.
TEST(SampleConversion, ResamplerFollowsTheStepRule)
{
    struct Case {
        std::uint8_t finetune;
        std::size_t length;                                   // 0: as the reference loop gives it
        std::vector<std::pair<std::size_t, std::uint8_t>> bytes;   // output index, source byte
    };
    const Case cases[] = {
        {0, 500, {{0, 0}, {1, 1}, {499, 243}}},
        {1, 497, {{141, 141}, {142, 143}}},
        {7, 476, {{19, 19}, {20, 21}}},
        {8, 530, {{0, 0}, {1, 0}, {2, 1}}},
        {15, 0, {{0, 0}, {1, 0}, {2, 1}}},
    };
    // The ramp wraps at 256, so a value identifies its source index only within that range: the
    // 243 expected at output 499 is 499 - 256.
    const std::vector<std::uint8_t> source = rampData(500);
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.finetune));
        const Resampled out = resampleAlone(source, c.finetune);
        const std::vector<std::uint8_t> expected = referenceResample(source, c.finetune);
        if (c.length != 0) {
            EXPECT_EQ(expected.size(), c.length);
        }
        // The bytes written, the length in the record and the running total must all agree. Later
        // samples are located by the record lengths, so a wrong length would misplace everything
        // after it.
        EXPECT_EQ(out.written, expected);
        EXPECT_EQ(out.recordLength, expected.size());
        EXPECT_EQ(out.sampleTotal, static_cast<std::int32_t>(expected.size()));
        for (const auto& [index, value] : c.bytes) {
            ASSERT_LT(index, out.written.size());
            EXPECT_EQ(out.written[index], value) << "output byte " << index;
        }
    }
    // Finetune 15 has no length in the table, so its size is pinned here: 500 bytes become 504.
    EXPECT_EQ(referenceResample(source, 15).size(), 504u);
}

// The position starts again from zero at source byte 20000, so the expected data is two
// independent reference runs, of 20000 and 500 bytes, joined together. Finetunes 1 and 7 shorten
// the data, 8 and 15 lengthen it, and the record must hold the sum of both chunks.
TEST(SampleConversion, LongSampleIsResampledInChunksFromPositionZero)
{
    const std::vector<std::uint8_t> source = noiseData(20500);
    const std::vector<std::uint8_t> head(source.begin(), source.begin() + 20000);
    const std::vector<std::uint8_t> tail(source.begin() + 20000, source.end());
    for (std::uint8_t finetune : {1, 7, 8, 15}) {
        SCOPED_TRACE(static_cast<int>(finetune));
        std::vector<std::uint8_t> expected = referenceResample(head, finetune);
        const std::vector<std::uint8_t> second = referenceResample(tail, finetune);
        expected.insert(expected.end(), second.begin(), second.end());
        const Resampled out = resampleAlone(source, finetune);
        EXPECT_EQ(out.written, expected);
        EXPECT_EQ(out.recordLength, expected.size());
    }
}

// Converts nine samples in one module and checks both the data and the exact console text. The
// finetunes 7 and 0x17 must each bring a warning, directly after their own sample line.
TEST(SampleConversion, FinetuneResamplesAndOnlySevenWarns)
{
    // A finetune byte above 15 counts by its low nibble: 0x17 is 7, 0x18 is 8.
    const std::uint8_t finetunes[] = {0, 1, 6, 7, 8, 15, 0x17, 0x18, 8};
    ModuleBuilder module;
    const int count = static_cast<int>(std::size(finetunes));
    for (int s = 1; s <= count; ++s) {
        module.sample(s).finetune = finetunes[s - 1];
        module.sample(s).data = noiseData(400, static_cast<std::uint32_t>(s));
    }
    const Converted out = convert(module.bytes());
    ASSERT_EQ(out.run.status, 0);
    const auto data = sampleData(out.vrn, count);
    ASSERT_EQ(data.size(), static_cast<std::size_t>(count));

    std::string expectedConsole = "\n";
    long total = 0;
    for (int s = 1; s <= count; ++s) {
        // The same low nibble rule as the converter's, applied before the reference is asked for a
        // rate.
        const int finetune = finetunes[s - 1] & 0x0F;
        const std::vector<std::uint8_t> expected = referenceResample(module.sample(s).data, finetune);
        EXPECT_EQ(data[s - 1], expected) << "sample " << s;
        total += static_cast<long>(expected.size());
        expectedConsole += sampleLine(s, static_cast<long>(expected.size()), -1, total);
        if (finetune == 7)
            expectedConsole += kFinetuneWarning;
    }
    // The first empty sample after the nine shows the unchanged total. Its line must follow sample
    // 9 directly, which proves that no warning was printed after that one.
    expectedConsole += sampleLine(count + 1, 0, -1, total);
    // The comparison starts at the newline before the first sample line and covers only the length
    // of the expected text, so the lines of the remaining empty samples are not compared.
    const std::size_t start = out.run.output.find("\nsample  1:");
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(out.run.output.substr(start, expectedConsole.size()), expectedConsole);
}

// Data after the loop end can never be played, so it is dropped and reported. The converter must
// still read past it in the source, or sample 2 would begin with the rest of sample 1.
TEST(SampleConversion, LoopTailsAreDropped)
{
    struct Case {
        std::size_t length;
        std::uint16_t loopStartWords, loopLengthWords;
        std::size_t kept;
        long loopStartShown;
    };
    const Case cases[] = {
        {900, 100, 150, 500, 200},            // loop end 500: 400 bytes dropped
        {400, 100, 150, 400, 200},            // loop end past the length: all kept
        {600, 100, 200, 600, 200},            // loop end at the length: nothing to drop
        {900, 100, 1, 900, -1},               // one word of loop is no loop
        {131070, 30000, 5000, 70000, 60000},  // loop end past 65535, compared in full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ModuleBuilder module = loopedModule(c.length, 0, c.loopStartWords, c.loopLengthWords);
        const TestSample& looped = module.sample(1);
        module.sample(2).data = noiseData(200, 99);  // keeps its place only if the skip was exact

        const Converted out = convert(module.bytes());
        ASSERT_EQ(out.run.status, 0);
        const auto data = sampleData(out.vrn, 2);
        ASSERT_EQ(data.size(), 2u);
        EXPECT_EQ(data[0], std::vector<std::uint8_t>(looped.data.begin(), looped.data.begin() + static_cast<std::ptrdiff_t>(c.kept)));
        EXPECT_EQ(data[1], module.sample(2).data);
        // This is the loop start field in the record of sample 1. A shown value of -1 becomes
        // 0xFFFFFFFF in the cast, which is how the file marks a sample without a loop.
        EXPECT_EQ(le32(out.vrn, 401 + 19), static_cast<std::uint32_t>(c.loopStartShown));

        const long dropped = static_cast<long>(c.length - c.kept);
        // The warning belongs between the lines of samples 1 and 2. The total grows by the bytes
        // kept, not by the source length: 500 and then 700 in the first case.
        const std::string expected = sampleLine(1, static_cast<long>(c.kept), c.loopStartShown, static_cast<long>(c.kept)) +
                                     (dropped > 0 ? loopWarning(dropped) : "") +
                                     sampleLine(2, 200, -1, static_cast<long>(c.kept) + 200);
        EXPECT_NE(out.run.output.find("\n" + expected), std::string::npos) << out.run.output;
        EXPECT_EQ(out.run.output.find("TRUCATED") != std::string::npos, dropped > 0);
    }
}

// A loop of 4 words would pass the length test that rejects one-word loops, so it is the missing
// data that must make the loop start show as -1. Nothing is dropped either, hence no warning.
TEST(SampleConversion, EmptySampleShowsNoLoop)
{
    ModuleBuilder module;
    module.sample(1).loopStartWords = 0;
    module.sample(1).loopLengthWords = 4;   // a loop on a sample without data
    const Converted out = convert(module.bytes());
    ASSERT_EQ(out.run.status, 0);
    EXPECT_EQ(out.vrn.size(), kHeaderBytes + kPatternBytes);
    // The line ends in a carriage return alone, so the next sample's line overwrites it on a
    // terminal.
    EXPECT_NE(out.run.output.find("\nsample  1:        0,      -1,       0 bytes          \rsample  2:"), std::string::npos);
    EXPECT_EQ(out.run.output.find("WARNING"), std::string::npos);
}

// 100000 bytes do not fit in 16 bits and span several chunks. A count that wrapped would keep
// 100000 - 65536 = 34464 bytes, and sample 2 would then be read from the wrong place.
TEST(SampleConversion, HundredKilobyteSampleConvertsWhole)
{
    ModuleBuilder module;
    module.sample(1).data = noiseData(100000);
    module.sample(2).data = noiseData(100, 5);
    const Converted out = convert(module.bytes());
    ASSERT_EQ(out.run.status, 0);
    const auto data = sampleData(out.vrn, 2);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0], module.sample(1).data);
    EXPECT_EQ(data[1], module.sample(2).data);
    EXPECT_NE(out.run.output.find(sampleLine(1, 100000, -1, 100000)), std::string::npos);
}

// A source that ends early is not an error: the sample it ends in keeps the bytes that were there,
// and the ones after it become empty.
TEST(SampleConversion, SourceEndingInsideASampleShortensIt)
{
    ModuleBuilder module;
    module.sample(1).data = noiseData(1000, 1);
    module.sample(2).data = noiseData(1000, 2);
    module.sample(3).data = noiseData(500, 3);
    module.sample(3).finetune = 8;
    std::vector<std::uint8_t> mod = module.bytes();
    // Keeps the 1084 header bytes, one pattern of 1024, all of sample 1 and the first 300 bytes of
    // sample 2.
    mod.resize(1084 + 1024 + 1000 + 300);

    const Converted out = convert(mod);
    EXPECT_EQ(out.run.status, 0);
    EXPECT_NE(out.run.output.find("Successfully converted."), std::string::npos);
    EXPECT_EQ(out.run.output.find("Error"), std::string::npos);
    EXPECT_EQ(recordLength(out.vrn, 1), 1000u);
    EXPECT_EQ(recordLength(out.vrn, 2), 300u);
    for (int s = 3; s <= 31; ++s)
        EXPECT_EQ(recordLength(out.vrn, s), 0u) << "sample " << s;
    ASSERT_EQ(out.vrn.size(), kHeaderBytes + kPatternBytes + 1300);
    // The file size field must give the shortened size, not the one the source header promised.
    EXPECT_EQ(le32(out.vrn, 8), out.vrn.size());
    EXPECT_EQ(std::vector<std::uint8_t>(out.vrn.end() - 300, out.vrn.end()),
              std::vector<std::uint8_t>(module.sample(2).data.begin(), module.sample(2).data.begin() + 300));
    // Sample 3 has a finetune but no data left, so it adds nothing and the total stays at 1000 +
    // 300.
    EXPECT_NE(out.run.output.find(sampleLine(3, 0, -1, 1300)), std::string::npos);
}

// The loop start must move with the data: in the output it is the number of bytes produced from
// the source bytes before the loop. In the first case the loop runs from byte 25000 to 26000, so
// its start lies 5000 bytes into the second chunk.
TEST(SampleConversion, LoopStartFollowsTheResampling)
{
    struct Case {
        std::uint8_t finetune;
        std::size_t length;
        std::uint16_t loopStartWords, loopLengthWords;
    };
    const Case cases[] = {
        {8, 60000, 12500, 500},   // lengthened; the loop starts in the second chunk
        {1, 2000, 500, 250},      // shortened, within one chunk
        {0, 2000, 500, 250},      // copied: the loop start stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.finetune));
        ModuleBuilder module = loopedModule(c.length, c.finetune, c.loopStartWords, c.loopLengthWords);
        const TestSample& looped = module.sample(1);
        const std::size_t loopStart = std::size_t{c.loopStartWords} * 2;
        const std::size_t loopEnd = loopStart + std::size_t{c.loopLengthWords} * 2;

        const Converted out = convert(module.bytes());
        ASSERT_EQ(out.run.status, 0);
        // Only the data up to the loop end is resampled, since the tail is dropped first.
        const auto kept = referenceResample({looped.data.begin(), looped.data.begin() + static_cast<std::ptrdiff_t>(loopEnd)}, c.finetune);
        const auto beforeLoop = referenceResample({looped.data.begin(), looped.data.begin() + static_cast<std::ptrdiff_t>(loopStart)}, c.finetune);
        ASSERT_EQ(recordLength(out.vrn, 1), kept.size());
        EXPECT_EQ(le32(out.vrn, 401 + 19), beforeLoop.size());
        if (c.finetune == 0) {
            EXPECT_EQ(beforeLoop.size(), loopStart);
        }
        const auto shown = static_cast<long>(kept.size());
        EXPECT_NE(out.run.output.find(sampleLine(1, shown, static_cast<long>(beforeLoop.size()), shown)), std::string::npos)
            << out.run.output;
    }
}

// A loop needs at least one byte of data after its start, measured on what was really read and
// once more after resampling. Otherwise the record gets the no-loop mark and the console shows -1.
TEST(SampleConversion, ALoopThatDoesNotStartInsideTheDataIsNoLoop)
{
    struct Case {
        const char* what;
        std::uint8_t finetune;
        std::size_t length;
        std::uint16_t loopStartWords, loopLengthWords;
        std::size_t readable;          // bytes of the sample the source holds
    };
    const Case cases[] = {
        {"loop start past the length", 0, 400, 225, 50, 400},
        {"loop start at the length", 0, 400, 200, 50, 400},
        {"the source ends before the loop start", 0, 1000, 300, 100, 500},
        {"the source ends right at the loop start", 8, 1000, 300, 100, 600},
        // 103 bytes at finetune 7 give no more than the 102 bytes before the loop.
        {"the resampled loop start is the resampled end", 7, 400, 51, 50, 103},
    };
    // Guards the premise of the last case: the 103rd source byte adds no output at finetune 7, so
    // the loop would start exactly where the data ends. If the rates changed, this would fail
    // first.
    ASSERT_EQ(referenceResample(noiseData(102), 7).size(), referenceResample(noiseData(103), 7).size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> source = loopedModule(c.length, c.finetune, c.loopStartWords, c.loopLengthWords).bytes();
        // Cuts the source inside sample 1 where `readable` is below the length; in the first two
        // cases the two are equal and the sample stays whole.
        source.resize(1084 + 1024 + c.readable);

        const Converted out = convert(source);
        ASSERT_EQ(out.run.status, 0);
        EXPECT_EQ(le32(out.vrn, 401 + 19), 0xFFFFFFFFu);
        // The length is taken from the record, so this checks the loop column and that console and
        // record agree, not the resampled length itself.
        const auto length = static_cast<long>(recordLength(out.vrn, 1));
        EXPECT_NE(out.run.output.find(sampleLine(1, length, -1, length)), std::string::npos) << out.run.output;
    }
}
