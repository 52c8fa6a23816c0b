#include "convert/sample_conversion.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSampleWarningFinetune = 7;

int finetuneOf(const ConversionState& state, int sample)
{
    // Only the low nibble carries the finetune, as players read it.
    return state.modHeader.samples[sample - 1].finetune & 0x0F;
}

// Every input chunk is resampled from position 0, so for one finetune the
// source index of each output byte is the same in every chunk: work it out
// by the same repeated addition and reuse it. It is worked out only as far as
// the chunk at hand reaches (a short sample needs a few entries, not a whole
// chunk's), and again from 0 when a later chunk reaches further.
// Double precision: results may differ from 48-bit reals only where a position
// falls within rounding distance of a whole number.
void prepareResampleIndex(ConversionState& state, int finetune, std::size_t got)
{
    // The table holds every output whose source index is at most its last entry.
    const std::size_t count = state.resampleIndexCount;
    const std::size_t covered = count == 0 ? 0 : std::size_t{state.resampleIndex[count - 1]} + 1;
    if (state.resampleFinetune == finetune && got <= covered)
        return;
    const double step = static_cast<double>(kFinetuneRates[finetune]) / kFinetuneRates[0];
    double position = 0.0;
    std::size_t built = 0;
    while (built < kMaxResampledChunk && static_cast<std::size_t>(position) < got) {
        state.resampleIndex[built++] = static_cast<std::uint16_t>(position);
        position += step;
    }
    state.resampleIndexCount = built;
    state.resampleFinetune = finetune;
}

// out[k] = in[index[k]]. A step between 0.9 and 1.1 moves the index by 0 or 1
// (or by 1 or 2) per byte, so eight indices that climb by 7 in all climb by 1
// each: those eight bytes are one block copy.
void gather(std::uint8_t* out, const std::uint8_t* in, const std::uint16_t* index, std::size_t count)
{
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        if (index[k + 7] - index[k] == 7) {
            std::memcpy(out + k, in + index[k], 8);
        } else {
            for (std::size_t j = 0; j < 8; ++j)
                out[k + j] = in[index[k + j]];
        }
    }
    for (; k < count; ++k)
        out[k] = in[index[k]];
}

void resampleChunk(ConversionState& state, int sample, std::size_t got)
{
    prepareResampleIndex(state, finetuneOf(state, sample), got);
    const std::uint16_t* index = state.resampleIndex;
    // The indices never decrease: the output of a short chunk is a prefix.
    const auto outputs = static_cast<std::size_t>(
        std::lower_bound(index, index + state.resampleIndexCount, got) - index);
    for (std::size_t done = 0; done < outputs;) {
        if (state.outCount == kChunkSize) {
            flushSampleOutput(state, sample);
            if (state.writeFailed)
                return;
        }
        const std::size_t count = std::min(outputs - done, kChunkSize - state.outCount);
        std::uint8_t* out = state.sampleOutput + state.outCount;
        gather(out, state.sampleInput, index + done, count);
        state.outCount += count;
        done += count;
    }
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

// Returns the loop-tail bytes dropped.
std::uint32_t convertSample(ConversionState& state, int sample)
{
    const ModSampleSizes& sizes = state.sampleSizes[sample - 1];
    if (sizes.loopLength <= 2) {
        resampleSample(state, sample, sizes.length);
        return 0;
    }
    const std::uint32_t loopEnd = sizes.loopStart + sizes.loopLength;
    if (sizes.length < loopEnd) {
        resampleSample(state, sample, sizes.length);
        return 0;
    }
    // Nothing after the loop end is ever played.
    resampleSample(state, sample, loopEnd);
    const std::uint32_t truncated = sizes.length - loopEnd;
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

void resampleSample(ConversionState& state, int sample, std::uint32_t remaining)
{
    writeLittleEndian32(state.vornHeader.samples[sample - 1].length, 0);
    while (remaining > 0 && !state.writeFailed) {
        const std::size_t got = blockRead(state.source, state.sampleInput, std::min<std::size_t>(remaining, kChunkSize));
        if (got == 0)
            return;                    // the source ended early
        remaining -= static_cast<std::uint32_t>(got);
        resampleChunk(state, sample, got);
    }
}

void skipSourceBytes(ConversionState& state, std::uint32_t remaining)
{
    while (remaining > 0) {
        const std::size_t got = blockRead(state.source, state.sampleInput, std::min<std::size_t>(remaining, kChunkSize));
        if (got == 0)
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
        if (state.writeFailed)
            return;
        writeSampleProgress(*state.console, sample, state.vornHeader.samples[sample - 1], state.sampleTotal);
        writeSampleWarnings(*state.console, finetuneOf(state, sample), truncated);
    }
    finishHeader(state);
}
