// The lines the stages print as they go: the recognition line, a progress
// line for each pattern and each sample, and the sample warnings.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"

namespace dod2izu {

// "converting <channels> channel <tag>...", or a 15-sample or WOW module's name in place of the tag.
void writeRecognitionLine(Console& console, const ModLayout& layout, const std::uint8_t* signature);
// "patterns : <number>, <bytes written> bytes", then a bare CR.
void writePatternProgress(Console& console, int pattern, std::int32_t total);
// "sample <number>: <length>,<loop start>,<bytes written> bytes", then a bare CR.
void writeSampleProgress(Console& console, int sample, const VornSampleInfo& record, std::int32_t total);
// The warning of a sample at finetune 7, and of the loop tail dropped.
void writeSampleWarnings(Console& console, int finetune, std::uint32_t truncated);

} // namespace dod2izu
