#include "convert/sample_conversion.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

constexpr int kSampleWarningFinetune = 7;

int finetuneOf(const ConversionState& state, int sample) { return finetuneOf(state.modHeader.samples[sample - 1]); }

// Every input chunk is resampled from position 0, so for one finetune the
// source index of each output byte is the same in every chunk. It is worked
// out once, at compile time, by the same repeated addition, and kept as runs
// of consecutive indices: between two runs the index stays (a step below 1)
// or skips a byte (a step above 1).
// Double precision: results may differ from 48-bit reals only where a position
// falls within rounding distance of a whole number.
constexpr std::size_t kMaxRuns = 1400;

struct ResampleRuns {
    std::uint16_t lengths[kMaxRuns];
    std::size_t count;
    std::size_t gap;                   // index step from a run's last byte to the next run's first
    std::size_t chunkOutput;           // output bytes of a whole chunk
};

constexpr ResampleRuns buildResampleRuns(int finetune)
{
    ResampleRuns runs{};
    const double step = static_cast<double>(kFinetuneRates[finetune]) / kFinetuneRates[0];
    runs.gap = step < 1.0 ? 0 : 2;
    double position = 0.0;
    std::size_t previous = 0;
    std::size_t length = 0;
    for (auto index = static_cast<std::size_t>(position); index < kChunkSize;
         index = static_cast<std::size_t>(position)) {
        if (length > 0 && index != previous + 1) {
            if (index != previous + runs.gap || runs.count == kMaxRuns)
                throw "the step moves the index by other than 0 or 2 between runs";
            runs.lengths[runs.count++] = static_cast<std::uint16_t>(length);
            length = 0;
        }
        ++length;
        ++runs.chunkOutput;
        previous = index;
        position += step;
    }
    runs.lengths[runs.count++] = static_cast<std::uint16_t>(length);
    return runs;
}

// One constant per finetune, so each is worked out within the compiler's step limit.
template <int Finetune>
constexpr ResampleRuns kResampleRuns = buildResampleRuns(Finetune);

template <int... Finetunes>
constexpr std::array<const ResampleRuns*, sizeof...(Finetunes)> runTables(std::integer_sequence<int, Finetunes...> /*finetunes*/)
{
    return {&kResampleRuns<Finetunes>...};
}

constexpr auto kRunTables = runTables(std::make_integer_sequence<int, kFinetuneRates.size()>());

// Appends `count` bytes to the output buffer, flushing it when full.
void appendOutput(ConversionState& state, int sample, const std::uint8_t* bytes, std::size_t count)
{
    while (count > 0 && !state.writeFailed) {
        if (state.outCount == kChunkSize)
            flushSampleOutput(state, sample);
        const std::size_t part = std::min(count, kChunkSize - state.outCount);
        std::memcpy(state.sampleOutput + state.outCount, bytes, part);
        state.outCount += part;
        bytes += part;
        count -= part;
    }
}

void resampleChunk(ConversionState& state, int sample, std::size_t got)
{
    const ResampleRuns& runs = *kRunTables[finetuneOf(state, sample)];
    // Locals, not the state's fields: each copy could otherwise change them.
    const std::uint8_t* in = state.sampleInput;
    std::uint8_t* out = state.sampleOutput;
    std::size_t outCount = state.outCount;
    std::size_t from = 0;
    for (std::size_t r = 0; r < runs.count && from < got; ++r) {
        const std::size_t length = std::min<std::size_t>(runs.lengths[r], got - from);
        if (outCount + length <= kChunkSize) {
            std::memcpy(out + outCount, in + from, length);
            outCount += length;
        } else {
            state.outCount = outCount;
            appendOutput(state, sample, in + from, length);
            if (state.writeFailed)
                return;
            outCount = state.outCount;
        }
        from += runs.lengths[r] - 1 + runs.gap;
    }
    state.outCount = outCount;
    flushSampleOutput(state, sample);
}

void writeSampleProgress(Console& console, int sample, const VornSampleInfo& record, std::int32_t total)
{
    consoleText(console, "sample ");
    consoleNumber(console, sample, 2);
    consoleText(console, ": ");
    consoleNumber(console, readLittleEndian32(record.length), 8);
    consoleText(console, ",");
    consoleNumber(console, static_cast<std::int32_t>(readLittleEndian32(record.loopStart)), 8);
    consoleText(console, ",");
    consoleNumber(console, total, 8);
    consoleText(console, " bytes          ");
    consoleProgressEnd(console);
}

void writeSampleWarnings(Console& console, int finetune, std::uint32_t truncated)
{
    if (finetune == kSampleWarningFinetune) {
        consoleLineFeed(console);
        consoleText(console, "    WARNING: VORNTRACKER DOESN`T HAVE FINETUNE. PLEASE RESAMPLE.");
        consoleLineEnd(console);
    }
    if (truncated > 0) {
        consoleLineFeed(console);
        consoleText(console, "    WARNING: UNUSED SAMPLE LOOP TRUCATED BY ");
        consoleNumber(console, truncated, 0);
        consoleText(console, " bytes.");
        consoleLineEnd(console);
    }
}

// Output bytes of a chunk of `got` source bytes: the copy's walk over the runs, counted.
std::size_t chunkOutputLength(const ResampleRuns& runs, std::size_t got)
{
    std::size_t out = 0;
    std::size_t from = 0;
    for (std::size_t r = 0; r < runs.count && from < got; ++r) {
        out += std::min<std::size_t>(runs.lengths[r], got - from);
        from += runs.lengths[r] - 1 + runs.gap;
    }
    return out;
}

// The loop starts where the resampled data has the source's loop-start byte;
// a loop that does not start inside the data would play past its end.
void placeLoop(ConversionState& state, int sample, std::uint32_t read)
{
    const ModSampleSizes& sizes = state.sampleSizes[sample - 1];
    VornSampleInfo& record = state.vornHeader.samples[sample - 1];
    const std::uint32_t start = resampledLength(finetuneOf(state, sample), sizes.loopStart);
    if (sizes.loopStart < read && start < readLittleEndian32(record.length)) {
        writeLittleEndian32(record.loopStart, start);
        return;
    }
    writeLittleEndian32(record.loopStart, kNoLoop);
    if (state.countLosses)
        countLoss(state.losses, Loss::loopPastSampleEnd, {0, 0, 0, sample});
}

// Returns the loop-tail bytes dropped.
std::uint32_t convertSample(ConversionState& state, int sample)
{
    const ModSampleSizes& sizes = state.sampleSizes[sample - 1];
    // Nothing after the loop end is ever played.
    const std::uint32_t used =
        sizes.loopLength > 2 ? std::min(sizes.length, sizes.loopStart + sizes.loopLength) : sizes.length;
    const std::uint32_t read = resampleSample(state, sample, used);
    if (hasLoop(sizes))
        placeLoop(state, sample, read);
    const std::uint32_t truncated = sizes.length - used;
    skipSourceBytes(state, truncated);
    return truncated;
}

void finishHeader(ConversionState& state)
{
    VornHeader& header = state.vornHeader;
    header.sizeClass = static_cast<std::uint8_t>(state.sampleTotal >> 18);
    writeLittleEndian32(header.fileSize, static_cast<std::uint32_t>(fileLength(state.target)));
    if (!seekToStart(state.target)) {
        state.writeFailed = true;
        return;
    }
    writeTarget(state, &header, kVornHeaderRewriteSize);
}

} // namespace

void flushSampleOutput(ConversionState& state, int sample)
{
    if (state.outCount == 0)
        return;
    const std::size_t written = writeTarget(state, state.sampleOutput, state.outCount);
    state.outCount = 0;
    state.sampleTotal += static_cast<std::int32_t>(written);
    VornSampleInfo& record = state.vornHeader.samples[sample - 1];
    writeLittleEndian32(record.length, readLittleEndian32(record.length) + static_cast<std::uint32_t>(written));
}

std::uint32_t resampledLength(int finetune, std::uint32_t count)
{
    const ResampleRuns& runs = *kRunTables[finetune];
    return static_cast<std::uint32_t>(count / kChunkSize * runs.chunkOutput + chunkOutputLength(runs, count % kChunkSize));
}

std::uint32_t resampleSample(ConversionState& state, int sample, std::uint32_t remaining)
{
    writeLittleEndian32(state.vornHeader.samples[sample - 1].length, 0);
    std::uint32_t read = 0;
    while (remaining > 0 && !state.writeFailed) {
        const std::size_t got = readSource(state, state.sampleInput, std::min<std::size_t>(remaining, kChunkSize));
        if (got == 0 || state.readFailed)
            break;                     // the source ended early, or failed
        remaining -= static_cast<std::uint32_t>(got);
        read += static_cast<std::uint32_t>(got);
        resampleChunk(state, sample, got);
    }
    return read;
}

void skipSourceBytes(ConversionState& state, std::uint32_t remaining)
{
    while (remaining > 0) {
        const std::size_t got = readSource(state, state.sampleInput, std::min<std::size_t>(remaining, kChunkSize));
        if (got == 0 || state.readFailed)
            return;
        remaining -= static_cast<std::uint32_t>(got);
    }
}

void convertSamples(ConversionState& state)
{
    consoleLineFeed(*state.console);
    state.sampleTotal = 0;
    for (int sample = 1; sample <= static_cast<int>(kModSampleCount); ++sample) {
        const std::uint32_t truncated = convertSample(state, sample);
        if (state.writeFailed || state.readFailed)
            return;
        writeSampleProgress(*state.console, sample, state.vornHeader.samples[sample - 1], state.sampleTotal);
        writeSampleWarnings(*state.console, finetuneOf(state, sample), truncated);
    }
    finishHeader(state);
}
