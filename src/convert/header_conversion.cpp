#include "convert/header_conversion.h"

#include <cstring>
#include <ctime>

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

std::uint8_t convertVolume(std::uint8_t volume)
{
    // 64 is full volume; anything louder is out of range and counts as full too,
    // rather than wrapping to near silence.
    if (volume >= 64)
        return 0xFF;
    return static_cast<std::uint8_t>(volume * 4);
}

static void convertSampleRecord(const ModSampleInfo& source, const ModSampleSizes& sizes, VornSampleInfo& target)
{
    std::memcpy(target.name, source.name, sizeof target.name);
    if (sizes.length == 0)
        return;
    // A loop of one word is how trackers mark "no loop".
    if (sizes.loopLength > 2)
        writeLittleEndian32(target.loopStart, sizes.loopStart);
    target.volume = convertVolume(source.volume);
}

bool convertHeader(ConversionState& state)
{
    VornHeader& header = state.vornHeader;
    setVornHeaderDefaults(header);
    writeLittleEndian16(header.date, today());

    if (readModHeader(state) == kNotRecognised)
        return false;

    std::memcpy(header.orders, state.modHeader.orders, kModOrderCount);
    for (std::size_t s = 0; s < kModSampleCount; ++s)
        convertSampleRecord(state.modHeader.samples[s], state.sampleSizes[s], header.samples[s]);

    writeTarget(state, &header, sizeof header);
    return true;
}
