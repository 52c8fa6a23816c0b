#include "convert/header_conversion.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

#include "convert/progress.h"

namespace dod2izu {

namespace {

// Without a known tag the file may be a 15-sample module, told by its first
// 600 bytes and the pattern after them, which are only looked at: the
// pattern stage reads that pattern as any other. Its header becomes the
// 31-sample one of the same song.
void probeFifteenSampleModule(ConversionState& state)
{
    const std::span<const std::uint8_t> ahead = peekSource(state, kFifteenSampleHeaderSize + kFifteenSamplePatternSize);
    // A file shorter than a header and one pattern is none.
    if (ahead.size() != kFifteenSampleHeaderSize + kFifteenSamplePatternSize)
        return;
    FifteenSampleHeader fifteen{};
    std::memcpy(&fifteen, ahead.data(), sizeof fifteen);
    const ModLayout layout = probeFifteenSampleLayout(fifteen, ahead.data() + kFifteenSampleHeaderSize);
    if (layout.kind != ModKind::fifteenSample)
        return;
    ModHeader widened{};
    widenFifteenSampleHeader(fifteen, widened);
    const std::optional<std::uint64_t>& size = state.source->size;
    if (size && !fifteenSampleSizeFits(layout, widened, *size))
        return;
    state.layout = layout;
    state.modHeader = widened;
}

// Only a source of known size can be a WOW module, and only its size and a
// look ahead at the cells, which leaves the source where it stands, tell.
void probeWowModule(ConversionState& state)
{
    const std::optional<std::uint64_t>& size = state.source->size;
    if (!size)
        return;
    const std::optional<std::uint64_t> at = wowProbeOffset(state.modHeader, *size);
    std::uint8_t probe[kWowProbeSize];
    if (at && peekSourceAt(state, *at, probe, sizeof probe) == sizeof probe && holdsWowCells(probe))
        state.layout = wowLayout(state.modHeader);
}

void convertSampleRecord(const ModSampleInfo& source, const ModSampleSizes& sizes, VornSampleInfo& record)
{
    std::memcpy(record.name, source.name, sizeof record.name);
    if (sizes.length == 0)
        return;
    // The sample stage moves the loop start to where the resampled data has it.
    if (hasLoop(sizes))
        writeLittleEndian32(record.loopStart, sizes.loopStart);
    record.volume = convertVolume(source.volume);
}

bool holdsText(const std::uint8_t* bytes, std::size_t count)
{
    return std::any_of(bytes, bytes + count, [](std::uint8_t b) { return b != 0 && b != ' '; });
}

void countHeaderLosses(ConversionState& state)
{
    for (std::size_t s = 0; s < kModSampleCount; ++s) {
        const ModSampleInfo& source = state.modHeader.samples[s];
        const LossPlace sample{0, 0, 0, static_cast<int>(s) + 1};
        const std::uint8_t* nameTail = source.name + sizeof VornSampleInfo::name;
        if (std::any_of(nameTail, std::end(source.name), [](std::uint8_t b) { return b != 0; }))
            countLoss(state.losses, Loss::sampleNameCut, sample);
        if (state.sampleSizes[s].unheard > 0)
            countLoss(state.losses, Loss::unheardData, sample);
        if (state.sampleSizes[s].length == 0)
            continue;
        if (source.volume > kFullVolume)
            countLoss(state.losses, Loss::sampleVolumeAbove64, sample);
        if (finetuneOf(source) != 0)
            countLoss(state.losses, Loss::finetuneBaked, sample);
    }
    if (holdsText(state.modHeader.title, sizeof state.modHeader.title))
        countLoss(state.losses, Loss::songTitle, {});
    // Pattern 255 would end the Vorn order list: the song stops before it.
    const std::uint8_t* orders = state.modHeader.orders;
    const std::uint8_t* end = orders + songLength(state.modHeader);
    const std::uint8_t* cut = std::find(orders, end, kVornOrderEnd);
    if (cut != end)
        countLoss(state.losses, Loss::songCut, {0, 0, 0, 0, static_cast<int>(cut - orders)});
}

// Probes the layout, then takes the header it has; on a recognised module,
// prints the recognition line and takes over the sample sizes.
ModuleOutcome readModHeader(ConversionState& state)
{
    // A short file leaves the rest of the header zero, so the signature test fails.
    std::memset(&state.modHeader, 0, sizeof state.modHeader);
    const std::span<const std::uint8_t> header = peekSource(state, sizeof state.modHeader);
    std::copy(header.begin(), header.end(), reinterpret_cast<std::uint8_t*>(&state.modHeader));
    // A header that could not be read is neither recognised nor rejected: the error is reported.
    if (failed(state))
        return ModuleOutcome::readError;

    // The tag is kept apart: a 15-sample header has none, and its bytes are a pattern's.
    std::uint8_t signature[sizeof state.modHeader.signature];
    std::memcpy(signature, state.modHeader.signature, sizeof signature);
    state.layout = probeModLayout(state.modHeader);
    if (state.layout.kind == ModKind::tagged)
        probeWowModule(state);
    if (state.layout.kind == ModKind::notRecognised)
        probeFifteenSampleModule(state);
    if (failed(state))
        return ModuleOutcome::readError;
    switch (state.layout.kind) {
    case ModKind::notRecognised: return ModuleOutcome::notRecognised;
    case ModKind::tooManyChannels: return ModuleOutcome::tooManyChannels;
    case ModKind::pairedHalves: halvePairedOrders(state.modHeader); break;
    case ModKind::tagged:
    case ModKind::wow:
    case ModKind::fifteenSample: break;
    }
    // The patterns start behind the header, which is taken now; it was looked at already.
    viewSource(state, state.layout.patternStart);
    if (state.source->size)
        fitPatternCount(state.layout, state.modHeader, *state.source->size);
    writeRecognitionLine(*state.console, state.layout, signature);
    // 0xFF ends a Vorn order list: a song that starts with pattern 255 would have no position at all.
    if (state.modHeader.orders[0] == kVornOrderEnd)
        return ModuleOutcome::emptySong;
    for (std::size_t s = 0; s < kModSampleCount; ++s)
        state.sampleSizes[s] = sampleSizes(state.modHeader.samples[s], state.layout.kind);
    return ModuleOutcome::converted;
}

} // namespace

ModuleDetails moduleDetails(const ConversionState& state)
{
    ModuleDetails details;
    details.channels = state.layout.channels;
    std::copy(std::begin(state.modHeader.signature), std::end(state.modHeader.signature), details.tag.begin());
    return details;
}

ModuleOutcome convertHeader(ConversionState& state)
{
    VornHeader& header = state.vornHeader;
    setVornHeaderDefaults(header);
    writeLittleEndian16(header.date, state.date);

    const ModuleOutcome read = readModHeader(state);
    if (read != ModuleOutcome::converted)
        return read;

    // Vorn plays its orders up to the first 0xFF, so the song ends at its length.
    std::memcpy(header.orders, state.modHeader.orders, songLength(state.modHeader));
    for (std::size_t s = 0; s < kModSampleCount; ++s)
        convertSampleRecord(state.modHeader.samples[s], state.sampleSizes[s], header.samples[s]);

    if (state.countLosses)
        countHeaderLosses(state);

    writeSink(state, &header, sizeof header);
    return ModuleOutcome::converted;
}

} // namespace dod2izu
