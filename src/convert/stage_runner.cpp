#include "convert/stage_runner.h"

#include <ctime>

#include "convert/header_conversion.h"
#include "convert/pattern_conversion.h"
#include "convert/sample_conversion.h"
#include "convert/song_unroll.h"

namespace dod2izu {

namespace {

StageOutcome outcomeOf(const ConversionState& state)
{
    switch (state.failure) {
    case Failure::reading: return StageOutcome::readFailed;
    case Failure::writing: return StageOutcome::writeFailed;
    case Failure::none: break;
    }
    return StageOutcome::converted;
}

void writeLine(Console& console, std::string_view text)
{
    consoleLineFeed(console);
    consoleText(console, text);
    consoleLineEnd(console);
}

} // namespace

StageOutcome runStages(ConversionState& state)
{
    if (!convertHeader(state))
        return failed(state) ? outcomeOf(state) : StageOutcome::notRecognised;
    if (!failed(state))
        convertPatterns(state);
    if (state.unroll && !failed(state))
        unrollSong(state);
    if (!failed(state))
        convertSamples(state);
    return outcomeOf(state);
}

void writeOutcome(Console& console, StageOutcome outcome)
{
    switch (outcome) {
    case StageOutcome::converted: writeLine(console, "Successfully converted."); break;
    case StageOutcome::readFailed: writeLine(console, "Error reading MOD file."); break;
    case StageOutcome::writeFailed: writeLine(console, "Error writing VRN file."); break;
    case StageOutcome::notRecognised: break;
    }
    consoleFlush(console);
}

std::uint16_t todaysDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    return packDosDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

} // namespace dod2izu
