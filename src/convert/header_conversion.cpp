#include "convert/header_conversion.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>

#include "convert/cell_translation.h"

namespace {

struct KnownSignature {
    char tag[5];
    ChannelMode channels;
};

// Modules of the same layout, told apart by their tag. "FLT8" is not among
// them: it stores its patterns differently.
constexpr KnownSignature kKnownSignatures[] = {
    {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"CD61", 6}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8},
};

} // namespace

ChannelMode recogniseSignature(const std::uint8_t* signature)
{
    for (const KnownSignature& known : kKnownSignatures) {
        if (std::memcmp(signature, known.tag, 4) == 0)
            return known.channels;
    }
    // "1CHN" to "8CHN": as many channels as the digit says, up to the eight a Vorn pattern has.
    if (signature[0] >= '1' && signature[0] <= '8' && std::memcmp(signature + 1, "CHN", 3) == 0)
        return static_cast<ChannelMode>(signature[0] - '0');
    return kNotRecognised;
}

static void writeRecognitionLine(Console& console, ChannelMode channels, const std::uint8_t* signature)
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

ChannelMode readModHeader(ConversionState& state)
{
    state.channelMode = kNotRecognised;
    // A short file leaves the rest of the header zero, so the signature test fails.
    std::memset(&state.modHeader, 0, sizeof state.modHeader);
    readSource(state, &state.modHeader, sizeof state.modHeader);
    // A header that could not be read is neither recognised nor rejected: the driver reports the error.
    if (state.readFailed)
        return kNotRecognised;

    const ChannelMode mode = recogniseSignature(state.modHeader.signature);
    if (mode == kNotRecognised) {
        consoleText(*state.console, "Not an regonised MOD module.");
        consoleLineEnd(*state.console);
        return mode;
    }
    writeRecognitionLine(*state.console, mode, state.modHeader.signature);
    for (std::size_t s = 0; s < kModSampleCount; ++s)
        state.sampleSizes[s] = sampleSizes(state.modHeader.samples[s]);
    state.channelMode = mode;
    return mode;
}

std::uint16_t packDosDate(int year, int month, int day)
{
    return static_cast<std::uint16_t>(day + month * 32 + (year - 1980) * 512);
}

static std::uint16_t today()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return packDosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

static void convertSampleRecord(const ModSampleInfo& source, const ModSampleSizes& sizes, VornSampleInfo& target)
{
    std::memcpy(target.name, source.name, sizeof target.name);
    if (sizes.length == 0)
        return;
    // The sample stage moves the loop start to where the resampled data has it.
    if (hasLoop(sizes))
        writeLittleEndian32(target.loopStart, sizes.loopStart);
    target.volume = convertVolume(source.volume);
}

static bool holdsText(const std::uint8_t* bytes, std::size_t count)
{
    return std::any_of(bytes, bytes + count, [](std::uint8_t b) { return b != 0 && b != ' '; });
}

static void countHeaderLosses(ConversionState& state)
{
    for (std::size_t s = 0; s < kModSampleCount; ++s) {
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

bool convertHeader(ConversionState& state)
{
    VornHeader& header = state.vornHeader;
    setVornHeaderDefaults(header);
    writeLittleEndian16(header.date, today());

    if (readModHeader(state) == kNotRecognised)
        return false;

    // Vorn plays its orders up to the first 0xFF, so the song ends at its length.
    std::memcpy(header.orders, state.modHeader.orders, songLength(state.modHeader));
    for (std::size_t s = 0; s < kModSampleCount; ++s)
        convertSampleRecord(state.modHeader.samples[s], state.sampleSizes[s], header.samples[s]);

    if (state.countLosses)
        countHeaderLosses(state);

    writeTarget(state, &header, sizeof header);
    return true;
}
