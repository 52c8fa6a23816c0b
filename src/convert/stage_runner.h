// The one way through the stages, for the tool, the library call, the fuzzer
// and the tests alike.
#pragma once

#include <cstdint>

#include "convert/conversion_state.h"

namespace dod2izu {

enum class StageOutcome : std::uint8_t { converted, notRecognised, readFailed, writeFailed };

// Runs the stages in their order on a state whose source, target, console
// and date are set. The target is complete only when this says converted.
StageOutcome runStages(ConversionState& state);
// The line that closes a run's console: "Successfully converted." or the
// error. An unrecognised source has had its message from the header stage.
void writeOutcome(Console& console, StageOutcome outcome);

// Today's local date, packed; 0 if the clock cannot tell.
std::uint16_t todaysDate();

} // namespace dod2izu
