// Second stage: every source pattern into one eight-channel Vorn pattern.
#pragma once

#include "convert/conversion_state.h"

// Highest entry of the 128-entry order table plus one (1 to 256).
int patternCount(const ModHeader& header);
void convertPatterns(ConversionState& state);
// "patterns : <number>, <bytes written> bytes", then a bare CR.
void writePatternProgress(Console& console, int pattern, std::int32_t total);
