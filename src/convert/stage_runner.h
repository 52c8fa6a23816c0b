// The one way through the stages, for the tool, the library call, the fuzzer
// and the tests alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "console/console.h"
#include "convert/loss_report.h"
#include "convert/outcome.h"
#include "dod2izu/dod2izu.h"
#include "io/byte_io.h"

namespace dod2izu {

struct ConversionState;

struct ConversionOptions {
    std::optional<Date> date;          // the header's date; today's local date when empty
    bool unroll = false;               // as --unroll
    bool countLosses = false;          // for the report of what is lost: counting costs time
};

struct ConversionResult {
    ModuleOutcome outcome = ModuleOutcome::converted;
    int errorNumber = 0;               // the system's errno behind a failure; 0 where it gives none
    ModuleDetails details;             // what the outcome's message names of the module
    LossReport losses;                 // counted when the options ask for it
    // What the header told of the module: its channels, and whether a tag
    // names its layout (all but a 15-sample module). False for a header
    // that was not read or is no module's.
    bool recognised = false;
    bool tagged = false;
    // What a conversion wrote: the Vorn patterns, the unrolled song's too, and
    // the target's length; and the source's samples of non-zero length.
    std::size_t patterns = 0;
    std::size_t samples = 0;
    std::uint64_t bytes = 0;
    std::uint64_t sourceShortBy = 0;   // the bytes a converted source lacked of its layout
};

// Converts the source into the sink, with the console lines of the stages.
// The target is complete only when the outcome is converted and the sink has
// been finished (finishSink, or the driver's commit). The outcome's line is
// the caller's to write, once (writeOutcome), whatever the outcome, as
// finishing may still change it. A date that the header cannot hold ends it
// as invalidDate before anything is read.
ConversionResult runConversion(ByteSource& source, ByteSink& sink, Console& console,
                               const ConversionOptions& options);
// The stages in their order on a state whose source, sink, console and date
// are set, as runConversion runs them; a test may look into the state after.
ConversionResult runStages(ConversionState& state);

// The library call on any source and sink: the conversion as `options` ask,
// with the report, the sink finished and the outcome's line on
// `result.console`; `result` takes the outcome and, once converted, the
// report's lines. Its module is left to the caller: the sink holds it.
void convertAsLibrary(ByteSource& source, ByteSink& sink, const Options& options, Result& result);

// Today's local date, packed; 0 if the clock cannot tell.
std::uint16_t todaysDate();

} // namespace dod2izu
