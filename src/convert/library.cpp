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

    ConversionOptions conversion;
    conversion.date = options.date;
    conversion.unroll = options.unroll;
    conversion.countLosses = true;
    ConversionResult converted = runConversion(in, out, console, conversion);
    if (converted.outcome == ModuleOutcome::converted && !finishSink(out))
        converted.outcome = ModuleOutcome::writeError;
    writeClosingLine(console, converted.outcome, converted.module);
    result.outcome = libraryOutcome(converted.outcome);
    result.converted = result.outcome == Outcome::converted;
    if (result.converted)
        result.losses = lossLines(converted.losses);
    else
        result.module.clear();
    return result;
}

} // namespace dod2izu
