// Second stage: every source pattern into one eight-channel Vorn pattern.
#pragma once

#include "convert/conversion_state.h"

namespace dod2izu {

void convertPatterns(ConversionState& state);
// "patterns : <number>, <bytes written> bytes", then a bare CR.
void writePatternProgress(Console& console, int pattern, std::int32_t total);

} // namespace dod2izu
