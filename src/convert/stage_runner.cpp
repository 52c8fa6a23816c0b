/*
 * Takes one module from source to sink: the header, room in the target, the patterns with or
 * without unrolling, then the samples. The stages share one ConversionState; a read or write error
 * is left in its failure field, which is looked at between stages so that the later ones are
 * skipped. What the state holds at the end is gathered into a ConversionResult, after a failure
 * too. The library call wraps this, finishing the sink before the outcome's line is written.
 */
#include "convert/stage_runner.h"

#include <algorithm>
#include <ctime>
#include <iterator>
#include <memory>

#include "convert/conversion_state.h"
#include "convert/header_conversion.h"
#include "convert/kept_song.h"
#include "convert/pattern_conversion.h"
#include "convert/sample_conversion.h"
#include "convert/song_unroll.h"
#include "io/system.h"

namespace dod2izu {

namespace {

ModuleOutcome outcomeOf(const ConversionState& state)
{
    switch (state.failure) {
    case Failure::reading: return ModuleOutcome::readError;
    case Failure::writing: return ModuleOutcome::writeError;
    case Failure::none: break;
    }
    return ModuleOutcome::converted;
}

// The patterns, and the song unrolled from what the pattern stage keeps of
// them. A module that stores pattern 255 is not unrolled (it has no Vorn
// number), so nothing is kept for it.
void convertUnrolling(ConversionState& state)
{
    KeptSong kept;
    // The pattern stage must come first, as it fills what unrollSong reads. Given null it keeps
    // nothing, yet unrollSong still runs, on an empty KeptSong.
    convertPatterns(state, numbersPatterns(state.layout.patternCount) ? &kept : nullptr);
    if (!failed(state))
        unrollSong(state, kept);
}

} // namespace

ConversionResult runStages(ConversionState& state)
{
    ConversionResult result;
    result.outcome = convertHeader(state);
    // With any other outcome the stages below are skipped, but the result is still filled in, so
    // that a message can name details of a refused module.
    if (result.outcome == ModuleOutcome::converted) {
        // The unrolling reserves again for the patterns it adds.
        reserveTarget(state, sizeof state.vornHeader + state.layout.patternCount * kVornPatternSize);
        if (!failed(state)) {
            if (state.unroll)
                convertUnrolling(state);
            else
                convertPatterns(state, nullptr);
        }
        if (!failed(state))
            convertSamples(state);
        // The stages after the header report only through the state's failure, so the outcome is
        // worked out again here.
        result.outcome = outcomeOf(state);
    }
    if (state.failure == Failure::reading)
        result.errorNumber = state.source->errorNumber;
    else if (state.failure == Failure::writing)
        result.errorNumber = state.sink->errorNumber;
    result.details = moduleDetails(state);
    result.losses = state.losses;
    result.sourceShortBy = state.sourceShortBy;
    const ModKind kind = state.layout.kind;
    // A 15-sample module is recognised but not tagged; a header that is no module's is neither.
    result.recognised = kind != ModKind::notRecognised;
    result.tagged = result.recognised && kind != ModKind::fifteenSample;
    result.patterns = state.layout.patternCount;
    if (state.losses.unroll.result == UnrollResult::unrolled)
        result.patterns += state.losses.unroll.patternsAdded;
    // Either part of its size makes a sample count: unheard 2 with length 0 does, 0 with 0 does
    // not.
    result.samples = static_cast<std::size_t>(std::count_if(std::begin(state.sampleSizes), std::end(state.sampleSizes),
                                                            [](const ModSampleSizes& sizes) { return sizes.unheard + sizes.length > 0; }));
    result.bytes = state.sink->length;
    return result;
}

ConversionResult runConversion(ByteSource& source, ByteSink& sink, Console& console, const ConversionOptions& options)
{
    const std::optional<Date>& date = options.date;
    // Only a date that was given is checked. This comes before the state is made, so neither
    // source nor sink has been touched on refusal.
    if (date && !holdsDosDate(date->year, date->month, date->day)) {
        ConversionResult refused;
        refused.outcome = ModuleOutcome::invalidDate;
        return refused;
    }
    // Each conversion starts afresh: nothing of one may reach the next.
    auto state = std::make_unique<ConversionState>();
    state->source = &source;
    state->sink = &sink;
    state->console = &console;
    state->date = date ? packDosDate(date->year, date->month, date->day) : todaysDate();
    state->unroll = options.unroll;
    state->countLosses = options.countLosses;
    return runStages(*state);
}

void convertAsLibrary(ByteSource& source, ByteSink& sink, const Options& options, Result& result)
{
    Console console;
    console.capture = &result.console;
    ConversionOptions conversion;
    conversion.date = options.date;
    conversion.unroll = options.unroll;
    conversion.countLosses = true;
    ConversionResult converted = runConversion(source, sink, console, conversion);
    // finishSink is called only after a conversion that succeeded. It must precede writeOutcome,
    // as its failure turns the outcome into a write error.
    if (converted.outcome == ModuleOutcome::converted && !finishSink(sink))
        converted.outcome = ModuleOutcome::writeError;
    writeOutcome(console, converted.outcome, converted.details);
    result.outcome = libraryOutcome(converted.outcome);
    result.converted = result.outcome == Outcome::converted;
    if (result.converted) {
        result.losses = lossLines(converted.losses);
        result.sourceShortBy = converted.sourceShortBy;
    }
}

std::uint16_t todaysDate()
{
    const std::optional<std::tm> local = localTime(std::time(nullptr));
    // A clock set before 1980 or past 2107 cannot tell a day the header holds.
    if (!local || !holdsDosDate(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday))
        return 0;
    // tm_year counts from 1900 and tm_mon from 0: 124 and 2 stand for March 2024.
    return packDosDate(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
}

} // namespace dod2izu
