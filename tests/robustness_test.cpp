// A module cut at every length, and a read or write failure at every stage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <span>
#include <memory>

#include "convert/conversion_state.h"
#include "convert/header_conversion.h"
#include "convert/pattern_conversion.h"
#include "convert/sample_conversion.h"
#include "convert/stage_runner.h"
#include "driver/target_file.h"
#include "module_builder.h"
#include "test_support.h"
#include "vorn_expectations.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Entries = std::vector<std::string>;

constexpr std::size_t kPatterns = 2;
constexpr std::size_t kSourcePatternBytes = 4 * 64 * 4;
constexpr std::size_t kSampleStart = 1084 + kPatterns * kSourcePatternBytes;
constexpr std::size_t kTargetDataStart = 2449 + kPatterns * 1536;

constexpr int kBreakRow = 20;
// The break cell: pattern 1, row 20, channel 3.
constexpr std::size_t kBreakCell = 1084 + kSourcePatternBytes + (kBreakRow * 4 + 3) * 4;

struct SampleSpec {
    std::size_t bytes;                 // in the source
    std::size_t used;                  // before the loop tail
    std::uint8_t finetune;
};
// A plain sample, a loop with a tail, a finetune that shortens and one that
// lengthens across a chunk boundary of the resampler.
constexpr SampleSpec kSamples[] = {{400, 400, 0}, {600, 400, 0}, {300, 300, 3}, {20500, 20500, 8}};
constexpr std::size_t kLoopedSample = 1;   // loop from byte 100 to 400
constexpr std::size_t kLoopStart = 100;

Bytes wellFormedModule()
{
    ModuleBuilder module;
    module.order(0, 0).order(1, 1);
    for (std::size_t s = 0; s < std::size(kSamples); ++s) {
        TestSample& sample = module.sample(static_cast<int>(s) + 1);
        sample.data = rampData(kSamples[s].bytes);
        for (std::size_t i = 0; i < sample.data.size(); ++i)
            sample.data[i] = static_cast<std::uint8_t>(i * 7 + i / 256 + s);
        sample.finetune = kSamples[s].finetune;
    }
    module.sample(2).loopStartWords = 50;
    module.sample(2).loopLengthWords = 150;
    // Every effect but the break, which only pattern 1 has.
    const std::uint8_t effects[] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xC, 0xE, 0xF};
    for (int row = 0; row < 64; row += 3)
        module.cell(0, row, row % 4, static_cast<std::uint16_t>(113 + row * 11), static_cast<std::uint8_t>(1 + row % 4),
                    effects[(row / 3) % std::size(effects)], static_cast<std::uint8_t>(row * 5));
    module.cell(1, 0, 1, 428, 0).cell(1, 10, 2, 0, 0, 0xC, 65).cell(1, kBreakRow, 3, 0, 0, 0xD, 0);
    return module.bytes();
}

constexpr std::size_t kFileSizeAt = offsetof(VornHeader, fileSize);
constexpr std::size_t kDateAt = offsetof(VornHeader, date);

std::size_t recordAt(std::size_t sample)
{
    return offsetof(VornHeader, samples) + sample * sizeof(VornSampleInfo);
}

constexpr std::size_t kLengthInRecord = offsetof(VornSampleInfo, length);

// Output bytes of `got` source bytes at a finetune, up to one byte off per
// chunk either way from the exact ratio (each chunk restarts at position 0).
void expectResampledLength(std::size_t written, std::size_t got, std::uint8_t finetune, const std::string& label)
{
    if (finetune == 0) {
        EXPECT_EQ(written, got) << label;
        return;
    }
    const double exact = static_cast<double>(got) * kFinetuneRates[0] / kFinetuneRates[finetune];
    const double slack = 1.0 + static_cast<double>((got + kChunkSize - 1) / kChunkSize);
    EXPECT_GE(static_cast<double>(written) + slack, exact) << label;
    EXPECT_LE(static_cast<double>(written), exact + slack) << label;
}

const Bytes kEmptyVornCell{0xFC, 0x0F, 0x00};

// A cut converted into `target`, checked against the whole module's target.
void expectCutTarget(std::size_t cut, const Bytes& target, const Bytes& full, const std::string& label)
{
    ASSERT_GE(target.size(), kTargetDataStart) << label;
    EXPECT_EQ(le32(target, kFileSizeAt), target.size()) << label;

    // Patterns: a whole source cell before the cut converts as in the whole
    // module, one after it is empty; channels 4 to 7 are always empty.
    for (std::size_t p = 0; p < kPatterns; ++p) {
        for (std::size_t row = 0; row < 64; ++row) {
            for (std::size_t channel = 0; channel < 8; ++channel) {
                const std::size_t at = 2449 + p * 1536 + (row * 8 + channel) * 3;
                const Bytes cell(target.begin() + static_cast<std::ptrdiff_t>(at),
                                 target.begin() + static_cast<std::ptrdiff_t>(at + 3));
                const std::size_t source = 1084 + p * kSourcePatternBytes + (row * 4 + channel) * 4;
                if (channel >= 4 || source >= cut) {
                    ASSERT_EQ(cell, kEmptyVornCell) << label << " cell " << at;
                } else if (source + 4 <= cut) {
                    ASSERT_EQ(cell, Bytes(full.begin() + static_cast<std::ptrdiff_t>(at),
                                          full.begin() + static_cast<std::ptrdiff_t>(at + 3)))
                        << label << " cell " << at;
                }
            }
        }
    }

    // Samples: those wholly before the cut as in the whole module, the cut one
    // resampled from what there is, the rest empty; the data a prefix of the whole.
    std::size_t available = cut > kSampleStart ? cut - kSampleStart : 0;
    std::size_t total = 0;
    Bytes expectedHeader(full.begin(), full.begin() + 2449);
    for (std::size_t s = 0; s < std::size(kSamples); ++s) {
        const std::size_t got = std::min(available, kSamples[s].used);
        available -= std::min(available, kSamples[s].bytes);
        const std::uint32_t written = le32(target, recordAt(s) + kLengthInRecord);
        if (got == kSamples[s].used) {
            EXPECT_EQ(written, le32(full, recordAt(s) + kLengthInRecord)) << label << " sample " << s + 1;
        } else {
            expectResampledLength(written, got, kSamples[s].finetune, label + " sample " + std::to_string(s + 1));
        }
        writeLittleEndian32(expectedHeader.data() + recordAt(s) + kLengthInRecord, written);
        // A loop whose start was not read is no loop.
        if (s == kLoopedSample && got <= kLoopStart)
            writeLittleEndian32(expectedHeader.data() + recordAt(s) + offsetof(VornSampleInfo, loopStart), kNoLoop);
        total += written;
    }
    EXPECT_EQ(target.size(), kTargetDataStart + total) << label;
    ASSERT_LE(target.size(), full.size()) << label;
    EXPECT_TRUE(std::equal(target.begin() + kTargetDataStart, target.end(), full.begin() + kTargetDataStart)) << label;

    // The header: the whole module's but for the lengths, the file size and a break not yet reached.
    writeLittleEndian32(expectedHeader.data() + kFileSizeAt, static_cast<std::uint32_t>(target.size()));
    if (cut < kBreakCell + 3)           // the effect nibble is in the cell's third byte
        expectedHeader[offsetof(VornHeader, breakRows) + 1] = 63;
    Bytes header(target.begin(), target.begin() + 2449);
    // Either run may fall on either side of midnight.
    header[kDateAt] = expectedHeader[kDateAt];
    header[kDateAt + 1] = expectedHeader[kDateAt + 1];
    EXPECT_EQ(header, expectedHeader) << label;
}

TEST(Robustness, ModuleCutAtEveryLength)
{
    const Bytes module = wellFormedModule();
    ASSERT_EQ(module.size(), kSampleStart + 400 + 600 + 300 + 20500);
    TempDir dir;
    const std::string source = dir.file("cut.MOD");
    const std::string targetPath = dir.file("cut.VRN");

    writeFile(source, module);
    const RunResult whole = runInProcess({dir.file("cut")});
    ASSERT_EQ(whole.status, 0) << whole.output;
    const Bytes full = readFile(targetPath);
    ASSERT_EQ(full[offsetof(VornHeader, breakRows) + 1], kBreakRow);
    ASSERT_EQ(le32(full, recordAt(1) + kLengthInRecord), 400u);   // the tail is dropped

    // Every byte through the header and the patterns; through the sample data
    // every 97th and both sides of every sample's boundaries.
    std::vector<std::size_t> cuts;
    for (std::size_t cut = 0; cut <= kSampleStart; ++cut)
        cuts.push_back(cut);
    for (std::size_t cut = kSampleStart; cut < module.size(); cut += 97)
        cuts.push_back(cut);
    std::size_t edge = kSampleStart;
    for (const SampleSpec& sample : kSamples) {
        for (const std::size_t at : {edge + sample.used, edge + sample.bytes}) {
            for (const std::size_t near : {at - 1, at, at + 1}) {
                if (near <= module.size())
                    cuts.push_back(near);
            }
        }
        edge += sample.bytes;
    }
    cuts.push_back(kSampleStart + 400 + 600 + 300 + kChunkSize);
    cuts.push_back(module.size());

    for (const std::size_t cut : cuts) {
        const std::string label = "cut at " + std::to_string(cut);
        std::filesystem::remove(targetPath);
        writeFile(source, Bytes(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(cut)));
        const RunResult run = runInProcess({dir.file("cut")});
        if (cut < 1084) {
            ASSERT_EQ(run.status, 1) << label;
            ASSERT_EQ(run.output, "Not an regonised MOD module.\r\n") << label;
            ASSERT_EQ(dir.entries(), (Entries{"cut.MOD"})) << label;
            continue;
        }
        ASSERT_EQ(run.status, 0) << label << ": " << run.output;
        ASSERT_EQ(run.output.rfind("converting 4 channel M.K...\r\n", 0), 0u) << label;
        const std::string ending = "\nSuccessfully converted.\r\n";
        ASSERT_GT(run.output.size(), ending.size()) << label;
        ASSERT_EQ(run.output.substr(run.output.size() - ending.size()), ending) << label;
        ASSERT_EQ(dir.entries(), (Entries{"cut.MOD", "cut.VRN"})) << label;
        expectCutTarget(cut, readFile(targetPath), full, label);
        if (HasFailure())
            return;
    }
}

std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Where the first write failure of a run showed itself.
enum class Stage { header, patterns, samples, none };

struct StagedRun {
    int status = -1;
    Stage failedIn = Stage::none;
    std::string output;
};

// The stage a failed run stopped in, told by how far the pattern cursor got.
Stage stageOf(const ConversionState& state)
{
    if (state.cursor.pattern < 0)
        return Stage::header;
    return state.cursor.pattern < static_cast<int>(state.layout.patternCount) ? Stage::patterns : Stage::samples;
}

struct Limits {
    std::uint64_t write = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t read = std::numeric_limits<std::uint64_t>::max();
};

// The driver's conversion of open files, with the target's writes and the source's reads capped.
StagedRun convertWithLimits(const std::string& sourcePath, const std::string& targetPath, Limits limits)
{
    StagedRun run;
    Console console;
    console.capture = &run.output;
    const int fd = ::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    ByteSource source = fileSource(fd);
    ByteSink sink;
    TargetFile target;
    if (fd < 0 || !createTarget(target, targetPath, sink)) {
        ADD_FAILURE() << "cannot open the files";
        return run;
    }
    sink.writeLimit = limits.write;
    source.readLimit = limits.read;
    auto state = std::make_unique<ConversionState>();
    state->console = &console;
    state->source = &source;
    state->sink = &sink;
    const ModuleEnd end = finishModule(target, sink, console, runStages(*state));
    run.status = wasConverted(end) ? 0 : 1;
    closeSource(source);
    if (run.status != 0)
        run.failedIn = stageOf(*state);
    return run;
}

bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

Bytes oldTarget()
{
    Bytes old(3000);
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<std::uint8_t>(i * 13 + 5);
    return old;
}

// A failure injected after `limit` bytes, and how far the run got before it.
struct FailureCase {
    const char* what;
    std::uint64_t limit;
    Stage failedIn;
    std::size_t patternLines;          // progress lines written before the failure
    std::size_t sampleLines;
};

enum class Failing { reads, writes };

// Runs song.MOD in `dir` once for each case, with the reads or the writes
// limited, over an old target that must survive.
void expectFailures(const TempDir& dir, Failing failing, std::span<const FailureCase> cases)
{
    const std::string message = failing == Failing::reads ? "\nError reading MOD file.\r\n" : "\nError writing VRN file.\r\n";
    const Bytes old = oldTarget();
    for (const FailureCase& c : cases) {
        writeFile(dir.file("song.VRN"), old);
        const Limits limits = failing == Failing::reads ? Limits{.read = c.limit} : Limits{.write = c.limit};
        const StagedRun run = convertWithLimits(dir.file("song.MOD"), dir.file("song.VRN"), limits);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.failedIn, c.failedIn) << c.what;
        EXPECT_TRUE(endsWith(run.output, message)) << c.what << ": " << run.output;
        // A header that could not be read gives no recognition line: the message is all.
        if (failing == Failing::reads && c.failedIn == Stage::header) {
            EXPECT_EQ(run.output, message) << c.what;
        }
        EXPECT_EQ(countOf(run.output, "patterns : "), c.patternLines) << c.what;
        EXPECT_EQ(countOf(run.output, "sample "), c.sampleLines) << c.what;
        EXPECT_EQ(readFile(dir.file("song.VRN")), old) << c.what;
        EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"})) << c.what;
    }
}

TEST(Robustness, WriteFailureAtEveryStageKeepsTheOldTarget)
{
    TempDir dir;
    const std::string source = dir.file("song.MOD");
    const std::string targetPath = dir.file("song.VRN");
    writeFile(source, wellFormedModule());
    ASSERT_EQ(runInProcess({dir.file("song")}).status, 0);
    const Bytes converted = readFile(targetPath);
    const std::uint64_t firstPass = converted.size();      // header, patterns, samples
    const std::uint64_t beforeLast = firstPass - le32(converted, recordAt(3) + kLengthInRecord);

    const FailureCase cases[] = {
        {"nothing written", 0, Stage::header, 0, 0},
        {"header", 2448, Stage::header, 0, 0},
        {"first pattern", 2449 + 100, Stage::patterns, 0, 0},
        {"last pattern", 2449 + 1536 + 1535, Stage::patterns, 1, 0},
        {"first sample", kTargetDataStart + 10, Stage::samples, 2, 0},
        {"first output chunk of a long sample", beforeLast + 100, Stage::samples, 2, 3},
        {"second output chunk of a long sample", beforeLast + kChunkSize + 100, Stage::samples, 2, 3},
        {"second input chunk of a long sample", firstPass - 200, Stage::samples, 2, 3},
        {"last sample byte", firstPass - 1, Stage::samples, 2, 3},
        {"header rewrite", firstPass + kVornHeaderRewriteSize - 1, Stage::samples, 2, 31},
    };
    expectFailures(dir, Failing::writes, cases);

    // One byte more than the rewrite needs: it succeeds and replaces the old target.
    writeFile(targetPath, oldTarget());
    const StagedRun exact = convertWithLimits(source, targetPath, Limits{.write = firstPass + kVornHeaderRewriteSize});
    EXPECT_EQ(exact.status, 0);
    const Bytes replaced = readFile(targetPath);
    ASSERT_EQ(replaced.size(), converted.size());
    EXPECT_TRUE(std::equal(replaced.begin() + kDateAt + 2, replaced.end(), converted.begin() + kDateAt + 2));
    EXPECT_EQ(dir.entries(), (Entries{"song.MOD", "song.VRN"}));
}

TEST(Robustness, ReadErrorAtEveryStageKeepsTheOldTarget)
{
    TempDir dir;
    const std::string source = dir.file("song.MOD");
    const std::string targetPath = dir.file("song.VRN");
    const Bytes module = wellFormedModule();
    writeFile(source, module);
    const std::size_t longSample = kSampleStart + 400 + 600 + 300;

    const FailureCase cases[] = {
        {"nothing read", 0, Stage::header, 0, 0},
        {"last header byte", 1083, Stage::header, 0, 0},
        {"first pattern", 1084 + 10, Stage::patterns, 0, 0},
        {"last pattern", 1084 + 2 * kSourcePatternBytes - 1, Stage::patterns, 1, 0},
        {"first sample", kSampleStart, Stage::samples, 2, 0},
        {"skipped loop tail", kSampleStart + 400 + 500, Stage::samples, 2, 1},
        {"first input chunk of a long sample", longSample + 100, Stage::samples, 2, 3},
        {"second input chunk of a long sample", longSample + kChunkSize + 100, Stage::samples, 2, 3},
        {"last byte", module.size() - 1, Stage::samples, 2, 3},
    };
    expectFailures(dir, Failing::reads, cases);

    // Reads that fail only past the last byte the conversion needs are no error
    // of it, though reading ahead meets them: the run is the same as without.
    const StagedRun whole = convertWithLimits(source, targetPath, Limits{.read = module.size()});
    EXPECT_EQ(whole.status, 0) << whole.output;
    const Bytes limited = readFile(targetPath);
    const RunResult plain = runInProcess({dir.file("song")});
    EXPECT_EQ(whole.output, plain.output);
    const Bytes converted = readFile(targetPath);
    ASSERT_EQ(limited.size(), converted.size());
    EXPECT_TRUE(std::equal(limited.begin() + kDateAt + 2, limited.end(), converted.begin() + kDateAt + 2));
}

} // namespace
