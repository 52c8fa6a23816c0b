// How the engine ends a conversion, and its table of what each outcome says,
// where the console shows it and how the run counts it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dod2izu/dod2izu.h"
#include "outcome/outcome_row.h"

namespace dod2izu {

// Each is the library call's Outcome of the same name.
enum class ModuleOutcome : std::uint8_t {
    converted,
    notRecognised,
    tooManyChannels,
    readError,
    writeError,
    invalidDate,                       // a given date the header cannot hold: nothing is read
    emptySong,                         // the first position plays pattern 255, which no Vorn order holds
};
constexpr std::size_t kModuleOutcomeCount = static_cast<std::size_t>(ModuleOutcome::emptySong) + 1;

const OutcomeRow& rowOf(ModuleOutcome outcome);
// The library's Outcome for one of the engine's.
Outcome libraryOutcome(ModuleOutcome outcome);
// The outcome's line that closes a module's console (writeOutcome of its row).
void writeOutcome(Console& console, ModuleOutcome outcome, const ModuleDetails& details = {});

} // namespace dod2izu
