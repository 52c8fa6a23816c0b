#include "convert/loss_report.h"

#include <iterator>

namespace dod2izu {

namespace {

// A kind's row: what its line says, what it counts and which place it gives.
struct LossKind {
    const char* text = "";
    const char* unit = nullptr;        // none: told without a count
    PlaceKind place = PlaceKind::none;
    const char* detail = "";
    const char* lead = nullptr;
};

// In the order of the report.
constexpr LossKind kLossKindTable[] = {
    {"row timing off for want of a free cell", "row", PlaceKind::row},
    {"rows shorter than a Vorn tick", "row", PlaceKind::row},
    {"rows at another tempo than 125 keep their time, not their ticks", "row", PlaceKind::row},
    {"continuation rows restart the row's effect", "row", PlaceKind::row},
    {"panning (8xy, E8x) dropped", "cell", PlaceKind::cell},
    {"position jump (Bxx) dropped", "cell", PlaceKind::cell},
    {"pattern break target row (Dxx) dropped", "cell", PlaceKind::cell},
    {"pattern break in pattern 128 or later dropped", "cell", PlaceKind::cell},
    {"filter (E0x) dropped", "cell", PlaceKind::cell},
    {"glissando control (E3x) dropped", "cell", PlaceKind::cell},
    {"vibrato waveform (E4x) dropped", "cell", PlaceKind::cell},
    {"finetune (E5x) dropped", "cell", PlaceKind::cell},
    {"pattern loop (E6x) dropped", "cell", PlaceKind::cell},
    {"tremolo waveform (E7x) dropped", "cell", PlaceKind::cell},
    {"note delay (EDx) dropped", "cell", PlaceKind::cell},
    {"pattern delay (EEx) dropped", "cell", PlaceKind::cell},
    {"invert loop (EFx) dropped", "cell", PlaceKind::cell},
    {"tone portamento of 5xy dropped, volume slide kept", "cell", PlaceKind::cell},
    {"vibrato of 6xy dropped, volume slide kept", "cell", PlaceKind::cell},
    {"tempo (F20-FFF) dropped", "cell", PlaceKind::cell},
    {"stop (F00) dropped", "cell", PlaceKind::cell},
    {"speed above 16 (F11-F1F) set to 16", "cell", PlaceKind::cell},
    {"volume above 64 (Cxx) set to 64", "cell", PlaceKind::cell},
    {"note without a sample dropped", "cell", PlaceKind::cell},
    {"note without a sample number: volume reset to the sample's", "cell", PlaceKind::cell},
    {"sample number without a note dropped", "cell", PlaceKind::cell},
    {"period between notes rounded to the higher note", "cell", PlaceKind::cell},
    {"sample volume above 64 set to 64", "sample", PlaceKind::sample},
    {"sample name cut to 19 characters", "sample", PlaceKind::sample},
    {"finetune baked into the data by resampling", "sample", PlaceKind::sample},
    {"data before the loop start dropped (15-sample module)", "sample", PlaceKind::sample},
    {"loop starting past the sample end dropped", "sample", PlaceKind::sample},
    {"song title dropped", nullptr, PlaceKind::none},
    {"song cut", nullptr, PlaceKind::position, ": pattern 255 has no Vorn number"},
    {"source ends early", "byte", PlaceKind::sourceEnd, "", " missing, from "},
};
// A row for every kind, neither more nor fewer.
static_assert(std::size(kLossKindTable) == kLossKinds);

std::string countOf(std::uint32_t count, const char* unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

} // namespace

std::vector<LossEntry> lossEntries(const LossReport& report)
{
    std::vector<LossEntry> entries;
    for (std::size_t k = 0; k < kLossKinds; ++k) {
        if (report.counts[k] == 0)
            continue;
        const LossKind& kind = kLossKindTable[k];
        entries.push_back({kind.text, kind.unit, kind.place, kind.detail, kind.lead, report.counts[k], report.first[k]});
    }
    return entries;
}

std::vector<PlacePart> placeParts(const LossEntry& entry)
{
    const LossPlace& first = entry.first;
    switch (entry.place) {
    case PlaceKind::none: break;
    case PlaceKind::cell: return {{"pattern", first.pattern}, {"row", first.row}, {"channel", first.channel}};
    case PlaceKind::row: return {{"pattern", first.pattern}, {"row", first.row}};
    case PlaceKind::sample: return {{"sample", first.sample}};
    case PlaceKind::position: return {{"position", first.position}};
    case PlaceKind::sourceEnd:
        if (first.sample > 0)
            return {{"sample", first.sample}};
        return {{"pattern", first.pattern}};
    }
    return {};
}

// "<kind>: <count> <unit>s, first at <place>", or "<kind> at <place>" without a count, or the kind's own
// lead before the place ("source ends early: <count> bytes missing, from <place>"); then the detail.
std::string lossLine(const LossEntry& entry)
{
    std::string line = entry.kind;
    if (entry.unit != nullptr)
        line += ": " + countOf(entry.count, entry.unit);
    const char* separator = entry.lead != nullptr ? entry.lead : entry.unit != nullptr ? ", first at " : " at ";
    for (const PlacePart& part : placeParts(entry)) {
        line.append(separator).append(part.name).append(" ").append(std::to_string(part.value));
        separator = ", ";
    }
    return line + entry.detail;
}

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
    const std::vector<LossEntry> entries = lossEntries(report);
    for (const LossEntry& entry : entries)
        lines.push_back(lossLine(entry));
    if (entries.empty())
        lines.emplace_back("everything carried over");
    return lines;
}

} // namespace dod2izu
