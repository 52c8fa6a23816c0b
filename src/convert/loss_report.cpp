#include "convert/loss_report.h"

#include <iterator>

namespace dod2izu {

namespace {

enum class Unit : std::uint8_t { row, cell, sample, once, position };

struct LossKind {
    const char* text;
    Unit unit;
};

// In the order of the report.
constexpr LossKind kLossKindTable[] = {
    {"row timing off for want of a free cell", Unit::row},
    {"rows shorter than a Vorn tick", Unit::row},
    {"panning (8xy, E8x) dropped", Unit::cell},
    {"position jump (Bxx) dropped", Unit::cell},
    {"pattern break target row (Dxx) dropped", Unit::cell},
    {"pattern break in pattern 128 or later dropped", Unit::cell},
    {"filter (E0x) dropped", Unit::cell},
    {"glissando control (E3x) dropped", Unit::cell},
    {"vibrato waveform (E4x) dropped", Unit::cell},
    {"finetune (E5x) dropped", Unit::cell},
    {"pattern loop (E6x) dropped", Unit::cell},
    {"tremolo waveform (E7x) dropped", Unit::cell},
    {"note delay (EDx) dropped", Unit::cell},
    {"pattern delay (EEx) dropped", Unit::cell},
    {"invert loop (EFx) dropped", Unit::cell},
    {"tone portamento of 5xy dropped, volume slide kept", Unit::cell},
    {"vibrato of 6xy dropped, volume slide kept", Unit::cell},
    {"tempo (F20-FFF) dropped", Unit::cell},
    {"stop (F00) dropped", Unit::cell},
    {"speed above 16 (F11-F1F) set to 16", Unit::cell},
    {"volume above 64 (Cxx) set to 64", Unit::cell},
    {"note without a sample dropped", Unit::cell},
    {"sample number without a note dropped", Unit::cell},
    {"period between notes rounded to the higher note", Unit::cell},
    {"sample volume above 64 set to 64", Unit::sample},
    {"sample name cut to 19 characters", Unit::sample},
    {"finetune baked into the data by resampling", Unit::sample},
    {"loop starting past the sample end dropped", Unit::sample},
    {"song title dropped", Unit::once},
    {"song cut at position #: pattern 255 has no Vorn number", Unit::position},
};
// A row for every kind, neither more nor fewer.
static_assert(std::size(kLossKindTable) == kLossKinds);

std::string countOf(std::uint32_t count, const char* unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

std::string lossLine(const LossKind& kind, std::uint32_t count, const LossPlace& first)
{
    std::string line = kind.text;
    switch (kind.unit) {
    case Unit::row:
        line += ": " + countOf(count, "row") + ", first at pattern " + std::to_string(first.pattern) + ", row " +
                std::to_string(first.row);
        break;
    case Unit::cell:
        line += ": " + countOf(count, "cell") + ", first at pattern " + std::to_string(first.pattern) + ", row " +
                std::to_string(first.row) + ", channel " + std::to_string(first.channel);
        break;
    case Unit::sample:
        line += ": " + countOf(count, "sample") + ", first at sample " + std::to_string(first.sample);
        break;
    case Unit::once:
        break;
    case Unit::position:
        line.replace(line.find('#'), 1, std::to_string(first.position));
        break;
    }
    return line;
}

} // namespace

std::vector<std::string> lossLines(const LossReport& report)
{
    std::vector<std::string> lines;
    const UnrollOutcome& unroll = report.unroll;
    if (unroll.result == UnrollResult::unrolled) {
        lines.push_back("song unrolled: " + countOf(unroll.positions, "position") + ", " +
                        countOf(unroll.patternsAdded, "pattern") + " added");
    } else if (unroll.result == UnrollResult::notUnrolled) {
        lines.push_back(std::string("song not unrolled: ") + unroll.reason);
    }
    const std::size_t kinds = lines.size();
    for (std::size_t k = 0; k < kLossKinds; ++k) {
        if (report.counts[k] > 0)
            lines.push_back(lossLine(kLossKindTable[k], report.counts[k], report.first[k]));
    }
    if (lines.size() == kinds)
        lines.emplace_back("everything carried over");
    return lines;
}

} // namespace dod2izu
