// libFuzzer target: any bytes as a source module, through the library call
// that others use, with the properties a finished target must have checked.
//
// The converter never reads the title, so its first bytes steer the run: "U!"
// unrolls the song; "W!" runs the same stages into a memory target whose next
// three bytes, big-endian, limit what it may take, so that short writes are
// fuzzed too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert/sample_conversion.h"
#include "convert/stage_runner.h"
#include "dod2izu/dod2izu.h"

using namespace dod2izu;

namespace {

void check(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

const VornSampleInfo& recordOf(const std::vector<std::uint8_t>& target, std::size_t s)
{
    return *reinterpret_cast<const VornSampleInfo*>(target.data() + offsetof(VornHeader, samples) + s * sizeof(VornSampleInfo));
}

// What the sample stage must produce from the source bytes behind the patterns.
void checkSamples(const ModHeader& source, const std::uint8_t* data, std::size_t size, std::size_t sampleStart,
                  const std::vector<std::uint8_t>& target, std::size_t dataStart)
{
    std::size_t at = std::min(sampleStart, size);   // where the source stands
    std::size_t out = dataStart;                    // where the sample's data begins in the target
    for (std::size_t s = 0; s < kModSampleCount; ++s) {
        const ModSampleInfo& info = source.samples[s];
        const auto [length, loopStart, loopLength] = sampleSizes(info);
        std::uint32_t used = length;
        if (loopLength > 2 && length >= loopStart + loopLength)
            used = loopStart + loopLength;
        const std::size_t got = std::min<std::size_t>(used, size - at);
        const VornSampleInfo& record = recordOf(target, s);
        const std::uint32_t written = readLittleEndian32(record.length);
        const int finetune = finetuneOf(info);
        if (finetune == 0) {
            check(written == got, "finetune 0 copies every byte");
            check(std::equal(data + at, data + at + got, target.begin() + static_cast<std::ptrdiff_t>(out)),
                  "finetune 0 copies the bytes unchanged");
        } else {
            // Every chunk restarts at position 0: at most one extra byte per chunk either way.
            const std::size_t chunks = (got + kChunkSize - 1) / kChunkSize;
            const double step = static_cast<double>(kFinetuneRates[finetune]) / kFinetuneRates[0];
            const double expected = static_cast<double>(got) / step;
            check(written + chunks + 1 >= expected && written <= expected + chunks + 1, "resampled length");
        }
        const std::uint32_t loop = readLittleEndian32(record.loopStart);
        check(loop == kNoLoop || loop < written, "a loop starts inside its sample");
        check(std::equal(record.name, record.name + 19, info.name), "sample name");
        at += std::min<std::size_t>(length, size - at);
        out += written;
    }
}

void checkPatterns(const std::vector<std::uint8_t>& target, std::size_t patterns, std::size_t channels, bool unrolled)
{
    for (std::size_t p = 0; p < patterns; ++p) {
        const std::uint8_t* pattern = target.data() + kVornHeaderSize + p * kVornPatternSize;
        for (std::size_t cell = 0; cell < kVornRows * kVornChannels; ++cell) {
            const std::uint8_t* bytes = pattern + cell * kVornCellSize;
            // Unrolling may put a speed into a channel the source lacks.
            if (cell % kVornChannels >= channels && !unrolled)
                check(std::memcmp(bytes, kEmptyCell.bytes, kVornCellSize) == 0, "unused channels stay empty");
            const int note = bytes[0] >> 2;
            check(note <= 60 || note == kNoNote, "note in range");
        }
    }
    const VornHeader& header = *reinterpret_cast<const VornHeader*>(target.data());
    for (const std::uint8_t row : header.breakRows)
        check(row < kVornRows, "break row in range");
    for (const std::uint8_t order : header.orders)
        check(order == 0xFF || order < patterns, "orders name stored patterns");
}

// The source's header as the stages read it: the 31-sample one of the same
// song, with one order entry to each pattern.
ModLayout readHeader(const std::uint8_t* data, std::size_t size, ModHeader& source)
{
    std::memcpy(&source, data, sizeof source);
    ModLayout layout = probeModLayout(source);
    if (layout.kind == ModKind::pairedHalves)
        halvePairedOrders(source);
    if (layout.kind == ModKind::notRecognised && size >= kFifteenSampleHeaderSize + kFifteenSamplePatternSize) {
        FifteenSampleHeader fifteen{};
        std::memcpy(&fifteen, data, sizeof fifteen);
        layout = probeFifteenSampleLayout(fifteen, data + kFifteenSampleHeaderSize);
        widenFifteenSampleHeader(fifteen, source);
    }
    return layout;
}

void checkComplete(const std::uint8_t* data, std::size_t size, const std::vector<std::uint8_t>& target, bool unrolled)
{
    ModHeader source{};
    const ModLayout layout = readHeader(data, size, source);
    check(layout.kind != ModKind::notRecognised && layout.kind != ModKind::tooManyChannels, "a layout that converts");
    check(target.size() >= kVornHeaderSize, "a header");
    const VornHeader& header = *reinterpret_cast<const VornHeader*>(target.data());
    check(readLittleEndian32(header.fileSize) == target.size(), "file size field");
    std::uint64_t lengths = 0;
    for (const VornSampleInfo& sample : header.samples)
        lengths += readLittleEndian32(sample.length);
    check(header.sizeClass == static_cast<std::uint8_t>(lengths >> 18), "size class");
    for (std::size_t s = kModSampleCount; s < kVornSampleCount; ++s)
        check(readLittleEndian32(header.samples[s].length) == 0, "records 32 to 64 stay empty");

    // Unrolling adds whole patterns behind the stored ones.
    check(target.size() >= kVornHeaderSize + lengths, "room for the patterns");
    const std::size_t patternBytes = target.size() - kVornHeaderSize - lengths;
    check(patternBytes % kVornPatternSize == 0, "whole patterns");
    const std::size_t patterns = patternBytes / kVornPatternSize;
    check(unrolled ? patterns >= layout.patternCount : patterns == layout.patternCount, "every stored pattern");
    check(patterns <= 256, "pattern numbers fit");
    checkPatterns(target, patterns, layout.channels, unrolled);
    checkSamples(source, data, size, layout.patternStart + layout.patternCount * layout.patternSize, target,
                 kVornHeaderSize + patternBytes);
}

bool endsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// The stages into a memory target that takes no more than `limit` bytes.
void runLimited(std::span<const std::uint8_t> input, std::uint64_t limit)
{
    std::vector<std::uint8_t> bytes;
    ByteSource source = memorySource(input);
    ByteSink target = memorySink(bytes);
    target.writeLimit = limit;
    std::string output;
    Console console;
    console.capture = &output;
    ConversionOptions options;
    options.date = Date{2026, 12, 22};
    const Outcome outcome = runConversion(source, target, console, options).outcome;
    check(finishSink(target) || outcome != Outcome::converted, "a converted target is finished");
    check(target.length <= limit, "no byte past the limit");
    if (outcome == Outcome::writeError)
        check(target.writeLimit == 0 || target.failed, "only a spent limit makes a write come up short");
    check(outcome != Outcome::readError, "memory never fails to read");
    if (outcome == Outcome::converted)
        checkComplete(input.data(), input.size(), bytes, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> input(data, size);
    if (size >= 5 && data[0] == 'W' && data[1] == '!') {
        runLimited(input, std::uint64_t{data[2]} << 16 | std::uint64_t{data[3]} << 8 | data[4]);
        return 0;
    }
    Options options;
    options.date = Date{2026, 12, 22};
    options.unroll = size >= 2 && data[0] == 'U' && data[1] == '!';
    const Result result = convert(input, options);
    if (!result.converted) {
        check(result.module.empty(), "nothing for an unrecognised source");
        const std::string wider = " module: more channels than the 8 Vorn holds.\r\n";
        check(result.console == "Not an regonised MOD module.\r\n" ||
                  (endsWith(result.console, wider) && result.console.find('\n') == result.console.size() - 1),
              "unrecognised message");
        check(result.losses.empty(), "no report after a failure");
        return 0;
    }
    check(size >= kModHeaderSize, "a short source is not recognised");
    check(result.console.rfind("converting ", 0) == 0, "recognition line");
    check(endsWith(result.console, "\nSuccessfully converted.\r\n"), "closing line");
    check(!result.losses.empty(), "a report");
    checkComplete(data, size, result.module, options.unroll);
    return 0;
}
