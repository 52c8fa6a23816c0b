// How a module of the run ended: as its conversion did, unless one of the
// driver's own outcomes, of its files, ended it before the conversion or at
// the commit.
#pragma once

#include <optional>

#include "convert/stage_runner.h"
#include "outcome/file_outcome.h"

namespace dod2izu {

struct ModuleEnd {
    ConversionResult conversion;       // a fresh one, but for its errorNumber, where none ran
    std::optional<FileOutcome> file;   // the driver's outcome, which stands in place of the conversion's
};

inline const OutcomeRow& rowOf(const ModuleEnd& end)
{
    return end.file ? rowOf(*end.file) : rowOf(end.conversion.outcome);
}

inline bool wasConverted(const ModuleEnd& end)
{
    return !end.file && end.conversion.outcome == ModuleOutcome::converted;
}

} // namespace dod2izu
