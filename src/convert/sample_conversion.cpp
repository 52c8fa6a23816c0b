#include "convert/sample_conversion.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "convert/progress.h"

namespace dod2izu {

namespace {

// The resampler copies in steps of this many bytes.
constexpr std::size_t kCopySlack = 16;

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
    std::uint16_t starts[kMaxRuns];    // the source index of each run's first byte
    std::uint16_t lengths[kMaxRuns];
    std::size_t count;
    std::size_t chunkOutput;           // output bytes of a whole chunk
};

constexpr ResampleRuns buildResampleRuns(int finetune)
{
    ResampleRuns runs{};
    const double step = static_cast<double>(kFinetuneRates[finetune]) / kFinetuneRates[0];
    double position = 0.0;
    std::size_t previous = 0;
    std::size_t length = 0;
    for (auto index = static_cast<std::size_t>(position); index < kChunkSize;
         index = static_cast<std::size_t>(position)) {
        if (length > 0 && index != previous + 1) {
            if (runs.count + 1 == kMaxRuns)
                throw "more runs than the table holds";
            runs.lengths[runs.count++] = static_cast<std::uint16_t>(length);
            length = 0;
        }
        if (length == 0)
            runs.starts[runs.count] = static_cast<std::uint16_t>(index);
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

// Copies 16 bytes at a time, so up to 15 bytes past the end of either side
// are read or written: the caller has them and leaves them unused.
void copyRun(std::uint8_t* out, const std::uint8_t* in, std::size_t count)
{
    for (std::size_t i = 0; i < count; i += kCopySlack)
        std::memcpy(out + i, in + i, kCopySlack);
}

// Copies the whole of a run near the end of the input or of the room, going
// on in the next room where this one is full. False if the sink failed.
bool copyRunExactly(ByteSink& sink, std::span<std::uint8_t>& room, std::size_t& used, std::size_t& written,
                    const std::uint8_t* run, std::size_t length)
{
    while (length > 0) {
        if (used == room.size()) {
            commitRoom(sink, used);
            written += used;
            used = 0;
            room = sinkRoom(sink);
            if (room.empty())
                return false;
        }
        const std::size_t part = std::min(length, room.size() - used);
        std::memcpy(room.data() + used, run, part);
        used += part;
        run += part;
        length -= part;
    }
    return true;
}

// Resamples `got` input bytes straight into the sink's room, run by run.
void resampleChunk(ConversionState& state, int sample, const std::uint8_t* in, std::size_t got)
{
    const ResampleRuns& runs = *kRunTables[finetuneOf(state, sample)];
    ByteSink& sink = *state.sink;
    // The runs that start inside the input.
    const auto count = static_cast<std::size_t>(
        std::lower_bound(runs.starts, runs.starts + runs.count, got) - runs.starts);
    std::span<std::uint8_t> room = sinkRoom(sink);
    std::size_t used = 0;
    std::size_t written = 0;
    for (std::size_t r = 0; r < count; ++r) {
        // Well inside the input and the room, a run's copy may run over its end.
        for (; r < count; ++r) {
            const std::size_t start = runs.starts[r];
            const std::size_t length = runs.lengths[r];
            if (start + length + kCopySlack > got || used + length + kCopySlack > room.size())
                break;
            copyRun(room.data() + used, in + start, length);
            used += length;
        }
        if (r == count)
            break;
        const std::size_t start = runs.starts[r];
        if (!copyRunExactly(sink, room, used, written, in + start, std::min<std::size_t>(runs.lengths[r], got - start))) {
            markWriteFailure(state);
            return;
        }
    }
    commitRoom(sink, used);
    written += used;
    state.sampleBytes += static_cast<std::int32_t>(written);
    VornSampleInfo& record = state.vornHeader.samples[sample - 1];
    writeLittleEndian32(record.length, readLittleEndian32(record.length) + static_cast<std::uint32_t>(written));
}

// Output bytes of a chunk of `got` source bytes: the copy's walk over the runs, counted.
std::size_t chunkOutputLength(const ResampleRuns& runs, std::size_t got)
{
    std::size_t out = 0;
    for (std::size_t r = 0; r < runs.count && runs.starts[r] < got; ++r)
        out += std::min<std::size_t>(runs.lengths[r], got - runs.starts[r]);
    return out;
}

// Output bytes the resampler gives for the first `count` source bytes of a sample.
std::uint32_t resampledLength(int finetune, std::uint32_t count)
{
    const ResampleRuns& runs = *kRunTables[finetune];
    return static_cast<std::uint32_t>(count / kChunkSize * runs.chunkOutput + chunkOutputLength(runs, count % kChunkSize));
}

void skipSourceBytes(ConversionState& state, std::uint32_t remaining)
{
    while (remaining > 0) {
        const std::size_t got = viewSource(state, std::min<std::size_t>(remaining, kChunkSize)).size();
        if (got == 0 || failed(state))
            return;
        remaining -= static_cast<std::uint32_t>(got);
    }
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

// Nothing after the loop end is ever played.
constexpr std::uint32_t playedBytes(const ModSampleSizes& sizes)
{
    return hasLoop(sizes) ? std::min(sizes.length, sizes.loopStart + sizes.loopLength) : sizes.length;
}

// Returns the loop-tail bytes dropped.
std::uint32_t convertSample(ConversionState& state, int sample)
{
    const ModSampleSizes& sizes = state.sampleSizes[sample - 1];
    skipSourceBytes(state, sizes.unheard);
    const std::uint32_t used = playedBytes(sizes);
    const std::uint32_t read = resampleSample(state, sample, used);
    if (hasLoop(sizes))
        placeLoop(state, sample, read);
    const std::uint32_t truncated = sizes.length - used;
    skipSourceBytes(state, truncated);
    return truncated;
}

// A source that ends early converts what it holds, as ever; how much it lacks
// and where that begins go into the report.
void measureShortfall(ConversionState& state)
{
    const ModLayout& layout = state.layout;
    const std::uint64_t patternsEnd = layout.patternStart + std::uint64_t{layout.patternCount} * layout.patternSize;
    const std::uint64_t needed = patternsEnd + storedSampleBytes(state.modHeader);
    if (state.sourceRead >= needed)
        return;
    state.sourceShortBy = needed - state.sourceRead;
    if (!state.countLosses)
        return;
    LossPlace from{};
    if (state.sourceRead < patternsEnd) {
        from.pattern = static_cast<int>((state.sourceRead - layout.patternStart) / layout.patternSize);
    } else {
        std::uint64_t end = patternsEnd;
        for (std::size_t s = 0; s < kModSampleCount && from.sample == 0; ++s) {
            const std::uint64_t stored = std::uint64_t{state.sampleSizes[s].unheard} + state.sampleSizes[s].length;
            end += stored;
            if (stored > 0 && end > state.sourceRead)
                from.sample = static_cast<int>(s) + 1;
        }
    }
    const auto kind = static_cast<std::size_t>(Loss::sourceEndsEarly);
    state.losses.counts[kind] = static_cast<std::uint32_t>(state.sourceShortBy);
    state.losses.first[kind] = from;
}

void finishHeader(ConversionState& state)
{
    VornHeader& header = state.vornHeader;
    header.sizeClass = static_cast<std::uint8_t>(state.sampleBytes >> 18);
    writeLittleEndian32(header.fileSize, static_cast<std::uint32_t>(state.sink->length));
    if (!seekSinkToStart(*state.sink)) {
        markWriteFailure(state);
        return;
    }
    writeSink(state, &header, kVornHeaderRewriteSize);
}

} // namespace

std::uint32_t resampleSample(ConversionState& state, int sample, std::uint32_t remaining)
{
    writeLittleEndian32(state.vornHeader.samples[sample - 1].length, 0);
    std::uint32_t read = 0;
    while (remaining > 0 && !failed(state)) {
        const std::span<const std::uint8_t> chunk = viewSource(state, std::min<std::size_t>(remaining, kChunkSize));
        if (chunk.empty() || failed(state))
            break;                     // the source ended early, or failed
        remaining -= static_cast<std::uint32_t>(chunk.size());
        read += static_cast<std::uint32_t>(chunk.size());
        resampleChunk(state, sample, chunk.data(), chunk.size());
    }
    return read;
}

namespace {

// The bytes the samples will take in the target, from the header's sizes.
std::uint64_t convertedSampleBytes(const ConversionState& state)
{
    std::uint64_t bytes = 0;
    for (int sample = 1; sample <= static_cast<int>(kModSampleCount); ++sample)
        bytes += resampledLength(finetuneOf(state, sample), playedBytes(state.sampleSizes[sample - 1]));
    return bytes;
}

} // namespace

void reserveTarget(ConversionState& state, std::uint64_t beforeSamples)
{
    if (holdsInMemory(*state.sink))
        reserveSink(*state.sink, beforeSamples + convertedSampleBytes(state));
}

void convertSamples(ConversionState& state)
{
    consoleLineFeed(*state.console);
    state.sampleBytes = 0;
    for (int sample = 1; sample <= static_cast<int>(kModSampleCount); ++sample) {
        const std::uint32_t truncated = convertSample(state, sample);
        if (failed(state))
            return;
        writeSampleProgress(*state.console, sample, state.vornHeader.samples[sample - 1], state.sampleBytes);
        writeSampleWarnings(*state.console, finetuneOf(state, sample), truncated);
    }
    measureShortfall(state);
    finishHeader(state);
}

} // namespace dod2izu
