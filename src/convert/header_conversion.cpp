#include "convert/header_conversion.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "convert/cell_translation.h"

namespace dod2izu {

namespace {

void writeRecognitionLine(Console& console, ChannelMode channels, const std::uint8_t* signature)
{
    // "M.K." closes with its own dot, which starts the ellipsis: "M.K...".
    std::size_t shown = 4;
    if (signature[3] == '.')
        shown = 3;
    consoleText(console, "converting ");
    consoleNumber(console, channels, 0);
    consoleText(console, " channel ");
    consoleText(console, std::string_view(reinterpret_cast<const char*>(signature), shown));
    consoleText(console, "...");
    consoleLineEnd(console);
}

void convertSampleRecord(const ModSampleInfo& source, const ModSampleSizes& sizes, VornSampleInfo& target)
{
    std::memcpy(target.name, source.name, sizeof target.name);
    if (sizes.length == 0)
        return;
    // The sample stage moves the loop start to where the resampled data has it.
    if (hasLoop(sizes))
        writeLittleEndian32(target.loopStart, sizes.loopStart);
    target.volume = convertVolume(source.volume);
}

bool holdsText(const std::uint8_t* bytes, std::size_t count)
{
    return std::any_of(bytes, bytes + count, [](std::uint8_t b) { return b != 0 && b != ' '; });
}

void countHeaderLosses(ConversionState& state)
{
    for (std::size_t s = 0; s < state.layout.sampleCount; ++s) {
        const ModSampleInfo& source = state.modHeader.samples[s];
        const LossPlace sample{0, 0, 0, static_cast<int>(s) + 1};
        const std::uint8_t* nameTail = source.name + sizeof VornSampleInfo::name;
        if (std::any_of(nameTail, std::end(source.name), [](std::uint8_t b) { return b != 0; }))
            countLoss(state.losses, Loss::sampleNameCut, sample);
        if (state.sampleSizes[s].length == 0)
            continue;
        if (source.volume > 64)
            countLoss(state.losses, Loss::sampleVolumeAbove64, sample);
        if (finetuneOf(source) != 0)
            countLoss(state.losses, Loss::finetuneBaked, sample);
    }
    if (holdsText(state.modHeader.title, sizeof state.modHeader.title))
        countLoss(state.losses, Loss::songTitle, {});
}

} // namespace

ChannelMode readModHeader(ConversionState& state)
{
    state.channelMode = kNotRecognised;
    // A short file leaves the rest of the header zero, so the signature test fails.
    std::memset(&state.modHeader, 0, sizeof state.modHeader);
    readSource(state, &state.modHeader, sizeof state.modHeader);
    // A header that could not be read is neither recognised nor rejected: the error is reported.
    if (failed(state))
        return kNotRecognised;

    state.layout = probeModLayout(state.modHeader);
    const auto mode = static_cast<ChannelMode>(state.layout.channels);
    if (mode == kNotRecognised) {
        consoleText(*state.console, "Not an regonised MOD module.");
        consoleLineEnd(*state.console);
        return mode;
    }
    writeRecognitionLine(*state.console, mode, state.modHeader.signature);
    for (std::size_t s = 0; s < state.layout.sampleCount; ++s)
        state.sampleSizes[s] = sampleSizes(state.modHeader.samples[s]);
    state.channelMode = mode;
    return mode;
}

bool convertHeader(ConversionState& state)
{
    VornHeader& header = state.vornHeader;
    setVornHeaderDefaults(header);
    writeLittleEndian16(header.date, state.date);

    if (readModHeader(state) == kNotRecognised)
        return false;

    // Vorn plays its orders up to the first 0xFF, so the song ends at its length.
    std::memcpy(header.orders, state.modHeader.orders, songLength(state.modHeader));
    for (std::size_t s = 0; s < state.layout.sampleCount; ++s)
        convertSampleRecord(state.modHeader.samples[s], state.sampleSizes[s], header.samples[s]);

    if (state.countLosses)
        countHeaderLosses(state);

    writeTarget(state, &header, sizeof header);
    return true;
}

} // namespace dod2izu
