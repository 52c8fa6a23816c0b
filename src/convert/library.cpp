#include <memory>

#include "convert/stage_runner.h"
#include "dod2izu/dod2izu.h"

namespace dod2izu {

Result convert(std::span<const std::uint8_t> source, const Options& options)
{
    Result result;
    ByteSource in = memorySource(source);
    ByteSink out = memorySink(result.module);
    Console console;
    console.capture = &result.console;

    auto state = std::make_unique<ConversionState>();
    state->source = &in;
    state->target = &out;
    state->console = &console;
    state->date = options.date ? packDosDate(options.date->year, options.date->month, options.date->day) : todaysDate();
    state->countLosses = true;
    state->unroll = options.unroll;

    StageOutcome outcome = runStages(*state);
    if (outcome == StageOutcome::converted && !finishSink(out))
        outcome = StageOutcome::writeFailed;
    writeOutcome(console, outcome);
    result.converted = outcome == StageOutcome::converted;
    if (result.converted)
        result.losses = lossLines(state->losses);
    else
        result.module.clear();
    return result;
}

} // namespace dod2izu
