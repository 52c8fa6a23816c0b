/*
 * Turns the counts of a LossReport into entries and those into the lines of the report. One table
 * gives each kind of loss its text, its unit, the sort of place it names and what unrolling does
 * to it. When a song is unrolled, reportUnrolled has to correct the counts before lossEntries or
 * lossLines reads them. lossLines puts the outcome of unrolling first, then a line for each kind
 * that was counted, built by lossLine from the parts that placeParts picks.
 */
#include "convert/loss_report.h"

#include <iterator>

namespace dod2izu {

namespace {

// What becomes of a kind when the song is unrolled.
enum class Unrolled : std::uint8_t {
    // unrolling changes nothing here: the count made in file order stands
    stays,
    carriedOut,                        // the walk or the timing carries it out: not lost
    asPlayed,                          // counted as the song plays, in place of file order
};

// A kind's row: what its line says, what it counts and which place it gives.
struct LossKind {
    const char* text = "";
    const char* unit = nullptr;        // none: told without a count
    PlaceKind place = PlaceKind::none;
    Unrolled unrolled = Unrolled::stays;
    // ends the line, after the place
    const char* detail = "";
    // set: stands before the place instead of "first at" or "at"
    const char* lead = nullptr;
};

constexpr Unrolled kStays = Unrolled::stays;
constexpr Unrolled kCarriedOut = Unrolled::carriedOut;
constexpr Unrolled kAsPlayed = Unrolled::asPlayed;

// In the order of the report.
constexpr LossKind kLossKindTable[] = {
    {"row timing off for want of a free cell", "row", PlaceKind::row, kAsPlayed},
    {"rows shorter than a Vorn tick", "row", PlaceKind::row, kAsPlayed},
    {"rows at another tempo than 125 keep their time, not their ticks", "row", PlaceKind::row, kAsPlayed},
    {"continuation rows restart the row's effect", "row", PlaceKind::row, kAsPlayed},
    {"panning (8xy, E8x) dropped", "cell", PlaceKind::cell, kStays},
    {"position jump (Bxx) dropped", "cell", PlaceKind::cell, kCarriedOut},
    {"pattern break target row (Dxx) dropped", "cell", PlaceKind::cell, kCarriedOut},
    {"pattern break in pattern 128 or later dropped", "cell", PlaceKind::cell, kCarriedOut},
    {"filter (E0x) dropped", "cell", PlaceKind::cell, kStays},
    {"glissando control (E3x) dropped", "cell", PlaceKind::cell, kStays},
    {"vibrato waveform (E4x) dropped", "cell", PlaceKind::cell, kStays},
    {"finetune (E5x) dropped", "cell", PlaceKind::cell, kStays},
    {"pattern loop (E6x) dropped", "cell", PlaceKind::cell, kCarriedOut},
    {"tremolo waveform (E7x) dropped", "cell", PlaceKind::cell, kStays},
    {"note delay (EDx) dropped", "cell", PlaceKind::cell, kStays},
    {"pattern delay (EEx) dropped", "cell", PlaceKind::cell, kCarriedOut},
    {"invert loop (EFx) dropped", "cell", PlaceKind::cell, kStays},
    {"tone portamento of 5xy dropped, volume slide kept", "cell", PlaceKind::cell, kStays},
    {"vibrato of 6xy dropped, volume slide kept", "cell", PlaceKind::cell, kStays},
    {"tempo (F20-FFF) dropped", "cell", PlaceKind::cell, kCarriedOut},
    {"stop (F00) dropped", "cell", PlaceKind::cell, kStays},
    {"speed above 16 (F11-F1F) set to 16", "cell", PlaceKind::cell, kCarriedOut},
    {"volume above 64 (Cxx) set to 64", "cell", PlaceKind::cell, kStays},
    {"note without a sample dropped", "cell", PlaceKind::cell, kAsPlayed},
    {"note without a sample number: volume reset to the sample's", "cell", PlaceKind::cell, kAsPlayed},
    {"sample number without a note dropped", "cell", PlaceKind::cell, kAsPlayed},
    {"period between notes rounded to the higher note", "cell", PlaceKind::cell, kStays},
    {"sample volume above 64 set to 64", "sample", PlaceKind::sample, kStays},
    {"sample name cut to 19 characters", "sample", PlaceKind::sample, kStays},
    {"finetune baked into the data by resampling", "sample", PlaceKind::sample, kStays},
    {"data before the loop start dropped (15-sample module)", "sample", PlaceKind::sample, kStays},
    {"loop starting past the sample end dropped", "sample", PlaceKind::sample, kStays},
    {"song title dropped", nullptr, PlaceKind::none, kStays},
    {"song cut", nullptr, PlaceKind::position, kCarriedOut, ": pattern 255 has no Vorn number"},
    {"source ends early", "byte", PlaceKind::sourceEnd, kStays, "", " missing, from "},
};
// A row for every kind, neither more nor fewer.
static_assert(std::size(kLossKindTable) == kLossKinds);

// In the order of UnrollFailure, from the first after none.
constexpr const char* kUnrollFailureTexts[] = {
    "the song plays more than 65536 rows",
    "it needs more than 256 positions",
    "it needs more than 255 patterns",
    "a pattern numbered 128 or more would need a break row",
};
// The last failure's value equals the number of texts, 4, because none takes 0 and has no text. A
// failure added without its text stops the build here.
static_assert(std::size(kUnrollFailureTexts) == static_cast<std::size_t>(UnrollFailure::breakRowPast127));

// Only a count of 1 is singular: 1 gives "1 row", 0 gives "0 rows". The plural is a bare s, so a
// unit in the table must be a word that takes one.
std::string countOf(std::uint32_t count, const char* unit)
{
    return std::to_string(count) + " " + unit + (count == 1 ? "" : "s");
}

// "<kind>: <count> <unit>s, first at <place>", or "<kind> at <place>" without a count, or the kind's own
// lead before the place ("source ends early: <count> bytes missing, from <place>"); then the detail.
std::string lossLine(const LossEntry& entry)
{
    std::string line = entry.kind;
    if (entry.unit != nullptr)
        line += ": " + countOf(entry.count, entry.unit);
    // The lead is asked first, since a kind may have both it and a unit: 12 bytes lacking from
    // sample 3 on give "source ends early: 12 bytes missing, from sample 3".
    const char* separator = entry.lead != nullptr ? entry.lead : entry.unit != nullptr ? ", first at " : " at ";
    // A kind without a place has no parts, so no separator is written either: "song title dropped"
    // stands alone.
    for (const PlacePart& part : placeParts(entry)) {
        line.append(separator).append(part.name).append(" ").append(std::to_string(part.value));
        // Only the first part follows the lead-in; the others are joined by commas, as in "first
        // at pattern 2, row 5, channel 1".
        separator = ", ";
    }
    return line + entry.detail;
}

} // namespace

// Null for none, which is no failure. The texts start at the failure after it, hence the index one
// lower: breakRowPast127, value 4, reads the text at index 3.
const char* unrollFailureText(UnrollFailure failure)
{
    if (failure == UnrollFailure::none)
        return nullptr;
    return kUnrollFailureTexts[static_cast<std::size_t>(failure) - 1];
}

// Corrects in place a report counted in file order, once the song is unrolled; `played` holds the
// counts made along the order of play. It is for a song that was unrolled: otherwise the jumps,
// loops and tempos set to 0 here would be missing from the report though they were lost.
void reportUnrolled(LossReport& report, const LossReport& played)
{
    for (std::size_t k = 0; k < kLossKinds; ++k) {
        switch (kLossKindTable[k].unrolled) {
        case Unrolled::stays: break;
        // The first place may keep its old value: lossEntries skips a kind whose count is 0.
        case Unrolled::carriedOut: report.counts[k] = 0; break;
        case Unrolled::asPlayed:
            report.counts[k] = played.counts[k];
            // The place goes with its count, as the first loss in play need not be the first in
            // file order.
            report.first[k] = played.first[k];
            break;
        }
    }
}

// One entry for each kind with a count above 0, in the order of the table, which is thus the order
// of the report's lines.
std::vector<LossEntry> lossEntries(const LossReport& report)
{
    std::vector<LossEntry> entries;
    for (std::size_t k = 0; k < kLossKinds; ++k) {
        if (report.counts[k] == 0)
            continue;
        // One index reads the count, the first place and the table's row, so a row moved in the
        // table would give a count another kind's text. The static_assert on the table checks only
        // the number of rows.
        const LossKind& kind = kLossKindTable[k];
        entries.push_back({kind.text, kind.unit, kind.place, kind.detail, kind.lead, report.counts[k], report.first[k]});
    }
    return entries;
}

// Picks from the recorded place the parts that mean something for the kind, the widest first; the
// other fields of LossPlace are not looked at.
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
        // Sample numbers count from 1, so 0 means that no sample is named, and the pattern tells
        // where the source ended.
        if (first.sample > 0)
            return {{"sample", first.sample}};
        return {{"pattern", first.pattern}};
    }
    // Reached by a kind without a place: the empty list makes lossLine leave the place out.
    return {};
}

std::vector<std::string> lossLines(const LossReport& report)
{
    std::vector<std::string> lines;
    const UnrollOutcome& unroll = report.unroll;
    // A result that is neither of the two adds no line about unrolling.
    if (unroll.result == UnrollResult::unrolled) {
        lines.push_back("song unrolled: " + countOf(unroll.positions, "position") + ", " +
                        countOf(unroll.patternsAdded, "pattern") + " added");
    } else if (unroll.result == UnrollResult::notUnrolled) {
        lines.push_back(std::string("song not unrolled: ") + unroll.reason);
    }
    const std::vector<LossEntry> entries = lossEntries(report);
    for (const LossEntry& entry : entries)
        lines.push_back(lossLine(entry));
    // Asks the entries, not the lines: a song unrolled without any loss gets both its "song
    // unrolled" line and this one.
    if (entries.empty())
        lines.emplace_back("everything carried over");
    return lines;
}

} // namespace dod2izu
